// The printers of `k40-device-manager --station --simulate N`: N built-in simulated printers, each
// on a pseudo-terminal of its own, for trying a job with no printer at all. Each is known by the
// serial number "SIM-0001", "SIM-0002", ... in its order.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace k40::sim {
class PrinterSim;
}

namespace k40::gui {

/// The most simulated printers a station window takes.
inline constexpr int kMaxSimulatedPrinters = 64;

class SimulatedPrinters {
  public:
    SimulatedPrinters();
    ~SimulatedPrinters();
    SimulatedPrinters(const SimulatedPrinters&) = delete;
    SimulatedPrinters& operator=(const SimulatedPrinters&) = delete;

    /// Starts @p count printers. @return "" or why they could not all be started (none then runs).
    std::string start(int count);
    /// Their ports, in order.
    std::vector<std::string> ports() const;
    /// "SIM-0001" for the first printer (@p index 0), and so on.
    static std::string serial(size_t index);

  private:
    std::vector<std::unique_ptr<sim::PrinterSim>> printers_;
};

}  // namespace k40::gui
