#include "sim_fixture.h"

#include "vec_file.h"

namespace k40::test {

std::string SimFixture::wire() const {
    return to_hex(sim_->received());
}

std::string SimFixture::replies() const {
    return to_hex(sim_->sent());
}

}  // namespace k40::test
