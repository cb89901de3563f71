/*
 * Runs work on a KeyThread, blocking the caller until it is joined.
 */
#include "crypto/key_thread.h"

namespace k40::crypto {

void run_on_key_thread(const std::function<void()>& work) {
    KeyThread thread(work);
    thread.join();
}

}  // namespace k40::crypto
