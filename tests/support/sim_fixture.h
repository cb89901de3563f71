// A simulated printer on a pseudo-terminal, with the tool's port open on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "printer_sim.h"
#include "protocol/link_state.h"
#include "serial/com_port.h"

namespace k40::test {

class SimFixture : public testing::Test {
  protected:
    /// Options for the simulator; override to change them.
    virtual sim::SimOptions simOptions() const { return {}; }

    void SetUp() override {
        protocol::reset_link_state();
        sim_ = std::make_unique<sim::PrinterSim>(simOptions());
        std::string error;
        ASSERT_TRUE(sim_->start(error)) << error;
        port_ = serial::com_open_name(sim_->devicePath().c_str(), 115200);
        ASSERT_NE(port_, serial::INVALID_PORT);
        serial::sharedPort = port_;
    }

    void TearDown() override {
        serial::sharedPort = serial::INVALID_PORT;
        serial::com_close(port_);
        sim_->stop();
    }

    /// Every byte the tool sent, as hex.
    std::string wire() const;
    /// Every byte the simulator sent, as hex.
    std::string replies() const;

    sim::PrinterSim& sim() { return *sim_; }
    serial::PortHandle port() const { return port_; }

    std::unique_ptr<sim::PrinterSim> sim_;
    serial::PortHandle port_ = serial::INVALID_PORT;
};

/// Milliseconds since @p start on the monotonic clock.
inline long elapsed_ms(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

}  // namespace k40::test
