#include "serial/serial_devices.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

namespace k40::serial {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kPrefixes = {"ttyUSB", "ttyACM", "rfcomm", "ttyS"};
constexpr int kUsbKinds = 2;  // ttyUSB (USB serial converters) and ttyACM (USB CDC) only

std::string read_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// Walks up from the tty's device node in sysfs to the USB device that carries a product name.
std::string usb_description(const fs::path& tty_entry) {
    std::error_code ec;
    fs::path dir = fs::canonical(tty_entry / "device", ec);
    if (ec) {
        return {};
    }
    for (int depth = 0; depth < 8 && dir.has_relative_path(); ++depth, dir = dir.parent_path()) {
        if (fs::exists(dir / "product", ec)) {
            const std::string product = read_line(dir / "product");
            const std::string maker = read_line(dir / "manufacturer");
            return maker.empty() || product.rfind(maker, 0) == 0 ? product : maker + " " + product;
        }
    }
    return {};
}

// Whether a device above the tty's node in sysfs belongs to the usb subsystem (its "subsystem"
// link points at .../bus/usb): the adapter, or the USB interface its driver serves.
bool under_usb(const fs::path& tty_entry) {
    std::error_code ec;
    fs::path dir = fs::canonical(tty_entry / "device", ec);
    if (ec) {
        return false;
    }
    for (int depth = 0; depth < 8 && dir.has_relative_path(); ++depth, dir = dir.parent_path()) {
        std::error_code link_ec;
        const fs::path subsystem = fs::read_symlink(dir / "subsystem", link_ec);
        if (!link_ec && subsystem.filename() == "usb") {
            return true;
        }
    }
    return false;
}

// Built-in ttyS nodes exist whether or not a UART is behind them; sysfs type 0 means none.
bool has_uart(const fs::path& tty_entry) {
    std::error_code ec;
    if (!fs::exists(tty_entry / "device", ec)) {
        return false;
    }
    const std::string type = read_line(tty_entry / "type");
    return type.empty() || type != "0";
}

int kind_of(const std::string& name) {
    for (size_t i = 0; i < kPrefixes.size(); ++i) {
        const std::string_view prefix = kPrefixes[i];
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The links of /dev/serial/by-id, by the device they point at: stable names that say which
// adapter (maker, model, serial number) is which.
std::map<std::string, std::string> by_id_names(const fs::path& dev_dir) {
    std::map<std::string, std::string> names;
    std::error_code ec;
    for (const auto& link : fs::directory_iterator(dev_dir / "serial" / "by-id", ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(link.path(), link_ec);
        if (!link_ec) {
            names[target.filename().string()] = link.path().filename().string();
        }
    }
    return names;
}

long number_of(const std::string& name, int kind) {
    return std::stol(name.substr(kPrefixes[static_cast<size_t>(kind)].size()));
}

}  // namespace

std::vector<SerialDeviceInfo> list_serial_devices(const std::string& dev_dir,
                                                  const std::string& sysfs_tty_dir) {
    std::vector<std::pair<std::pair<int, long>, SerialDeviceInfo>> found;
    const std::map<std::string, std::string> by_id = by_id_names(dev_dir);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dev_dir, ec)) {
        const std::string name = entry.path().filename().string();
        const int kind = kind_of(name);
        if (kind < 0) {
            continue;
        }
        const fs::path sys = fs::path(sysfs_tty_dir) / name;
        if (name.rfind("ttyS", 0) == 0 && !has_uart(sys)) {
            continue;
        }
        const auto link = by_id.find(name);
        const std::string byId = link == by_id.end() ? std::string() : link->second;
        const bool usb = kind < kUsbKinds || byId.rfind("usb-", 0) == 0 || under_usb(sys);
        found.push_back({{kind, number_of(name, kind)},
                         {entry.path().string(), usb_description(sys), byId, usb}});
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SerialDeviceInfo> devices;
    for (auto& item : found) {
        devices.push_back(std::move(item.second));
    }
    return devices;
}

}  // namespace k40::serial
