// Key memory of the DUKPT page: after an injection (and after leaving the page) no copy of the
// BDK, either key part or the IPEK is left anywhere in the process's writable memory, except the
// BDK in the page's own locked, dump-excluded store. The printer is a simulator in a process of
// its own, so that what it received is not in this process.
#include <sys/uio.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/dukpt_derivation.h"
#include "crypto/key_thread.h"
#include "crypto/secure_memory.h"
#include "pages/dukpt_page.h"
#include "pages/setting_page.h"
#include "printing/hex_pairs.h"
#include "shell/property_sheet.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;

namespace {

// Part1 XOR Part2 is the ANSI X9.24-1 test BDK 0123456789ABCDEFFEDCBA9876543210.
constexpr const char* kPart1 = "5B1D3E6A92C47F08E13A5D7C9B2F4E61";
constexpr const char* kPart2 = "5A3E7B0D1B6FB2E71FE6E7E4ED7B7C71";
constexpr const char* kKsn = "FFFF9876543210E00000";

enum Needle { Part1, Part2, Bdk, Ipek, kNeedles };
constexpr const char* kNeedleNames[kNeedles] = {"Part1", "Part2", "BDK", "IPEK"};

// The four keys as bytes, worked out on a key thread into locked memory, so that the test itself
// leaves no copy of them behind.
class Needles {
  public:
    Needles() : buffer_(kNeedles * 16) {
        crypto::run_on_key_thread([this] {
            printing::hex_pairs_to_bytes(16, kPart1, key(Part1));
            printing::hex_pairs_to_bytes(16, kPart2, key(Part2));
            for (int i = 0; i < 16; ++i) {
                key(Bdk)[i] = key(Part1)[i] ^ key(Part2)[i];
            }
            uint8_t ksn[10];
            printing::hex_pairs_to_bytes(10, kKsn, ksn);
            crypto::derive_ipek(std::span<const uint8_t, 16>(key(Bdk), 16), ksn,
                                std::span<uint8_t, 16>(key(Ipek), 16));
        });
    }
    uint8_t* key(int n) { return buffer_.data() + n * 16; }
    const uint8_t* begin() const { return buffer_.data(); }
    const uint8_t* end() const { return buffer_.data() + buffer_.size(); }

  private:
    crypto::SecureBuffer buffer_;
};

struct Hit {
    const char* needle;
    uintptr_t address;
    bool inLockedStore;  // a mapping left out of dumps (MADV_DONTDUMP): a SecureBuffer
};

struct Region {
    uintptr_t low;
    uintptr_t high;
    bool dumpExcluded;
};

// Bytes to look for, with a name for the report.
struct Pattern {
    const uint8_t* bytes;
    size_t size;
    const char* name;
};

std::vector<Pattern> key_needles(Needles& keys) {
    std::vector<Pattern> needles;
    for (int n = 0; n < kNeedles; ++n) {
        needles.push_back({keys.key(n), 16, kNeedleNames[n]});
    }
    return needles;
}

// The writable mappings of this process, from /proc/self/smaps. Mappings of 4 GiB and more are
// a sanitizer's shadow, never the program's data.
std::vector<Region> writable_regions() {
    std::vector<Region> regions;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long low = 0;
        unsigned long high = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, perms) == 3) {
            if (perms[1] == 'w' && high - low < (4UL << 30)) {
                regions.push_back({low, high, false});
            } else {
                regions.push_back({0, 0, false});  // a mapping to skip; its flags follow
            }
        } else if (line.rfind("VmFlags:", 0) == 0 && !regions.empty()) {
            regions.back().dumpExcluded = line.find(" dd") != std::string::npos;
        }
    }
    std::erase_if(regions, [](const Region& r) { return r.high == 0; });
    return regions;
}

// Every place in writable memory that holds one of the needles, outside [@p ownLow, @p ownHigh)
// where the test keeps them. Reads through process_vm_readv, so that pages that cannot be read
// are skipped, not a crash.
std::vector<Hit> scan(const std::vector<Pattern>& needles, const uint8_t* ownLow,
                      const uint8_t* ownHigh) {
    std::vector<Hit> hits;
    constexpr size_t kChunk = 1 << 20;
    constexpr size_t kOverlap = 127;  // longer than any needle, so none is cut between chunks
    std::vector<uint8_t> chunk(kChunk + kOverlap);
    const auto own = reinterpret_cast<uintptr_t>(chunk.data());
    const auto kept = [&](uintptr_t address) {
        return address >= reinterpret_cast<uintptr_t>(ownLow) &&
               address < reinterpret_cast<uintptr_t>(ownHigh);
    };
    for (const Region& region : writable_regions()) {
        for (uintptr_t at = region.low; at < region.high; at += kChunk) {
            const size_t want = std::min<uintptr_t>(kChunk + kOverlap, region.high - at);
            iovec local{chunk.data(), want};
            iovec remote{reinterpret_cast<void*>(at), want};
            const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
            if (got < 16) {
                continue;
            }
            for (const Pattern& needle : needles) {
                const uint8_t* const end = chunk.data() + got;
                for (const uint8_t* p = chunk.data();
                     (p = std::search(p, end, needle.bytes, needle.bytes + needle.size)) != end;
                     ++p) {
                    const uintptr_t address = at + static_cast<uintptr_t>(p - chunk.data());
                    const bool ownBuffer = address >= own && address < own + chunk.size();
                    if (!ownBuffer && !kept(address) &&
                        p - chunk.data() < static_cast<ptrdiff_t>(kChunk)) {
                        hits.push_back({needle.name, address, region.dumpExcluded});
                    }
                }
            }
        }
    }
    return hits;
}

QString describe(const std::vector<Hit>& hits) {
    QStringList lines;
    for (const Hit& hit : hits) {
        lines << QStringLiteral("%1 at 0x%2%3")
                     .arg(QString::fromLatin1(hit.needle))
                     .arg(hit.address, 0, 16)
                     .arg(hit.inLockedStore ? QStringLiteral(" (locked store)") : QString());
    }
    return lines.join(QStringLiteral("; "));
}

// Nothing, or only the BDK, once, in a locked, dump-excluded store: the page's entered key.
void expect_only_the_store(const std::vector<Hit>& hits) {
    const bool onlyStore =
        hits.empty() ||
        (hits.size() == 1 && hits[0].needle == kNeedleNames[Bdk] && hits[0].inLockedStore);
    QVERIFY2(onlyStore, qPrintable(QStringLiteral("key bytes found: ") + describe(hits)));
}

// A key part typed but never confirmed: its digits one byte each and as the field holds them
// (UTF-16), kept in locked memory of the test's own. The digits differ from the other test's.
constexpr const char* kTyped = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";

class TypedNeedles {
  public:
    TypedNeedles() : buffer_(32 * 3) {
        for (size_t i = 0; i < 32; ++i) {
            buffer_.data()[i] = static_cast<uint8_t>(kTyped[i]);
            buffer_.data()[32 + 2 * i] = static_cast<uint8_t>(kTyped[i]);  // little-endian
        }
    }
    std::vector<Pattern> needles() {
        return {{buffer_.data(), 32, "typed text (one byte a digit)"},
                {buffer_.data() + 32, 64, "typed text (UTF-16)"}};
    }
    const uint8_t* begin() const { return buffer_.data(); }
    const uint8_t* end() const { return buffer_.data() + buffer_.size(); }

  private:
    crypto::SecureBuffer buffer_;
};

}  // namespace

class KeyMemoryTest : public QObject {
    Q_OBJECT
  private slots:
    void injectionLeavesKeysOnlyInThePageStore();
    void typedPartIsGoneOnceThePageIsLeft();
};

void KeyMemoryTest::injectionLeavesKeysOnlyInThePageStore() {
    Needles needles;
    QProcess printer;
    struct EndPrinter {
        QProcess& process;
        ~EndPrinter() {
            process.kill();
            process.waitForFinished(60000);
        }
    } endPrinter{printer};
    printer.start(QStringLiteral(K40_PRINTER_SIM), {});
    QVERIFY2(printer.waitForStarted(60000), qPrintable(printer.errorString()));
    while (!printer.canReadLine()) {
        QVERIFY2(printer.waitForReadyRead(60000), "the simulated printer named no device");
    }
    const QString device = QString::fromLocal8Bit(printer.readLine()).trimmed();

    WindowFixture fixture;
    fixture.workInTempFolder();
    gui::WindowOptions options;
    options.port = device;
    fixture.start(options);
    DukptPage& page = fixture.window().keyPage();
    QVERIFY(fixture.showPage(page));
    page.typeBox()->setCurrentIndex(1);
    page.serialEdit()->setText(QStringLiteral("K40-0001"));
    page.ksnEdit()->setText(QString::fromLatin1(kKsn));
    const QString parts[2] = {QString::fromLatin1(kPart1), QString::fromLatin1(kPart2)};
    for (int p = 0; p < 2; ++p) {
        page.part(p).key->setText(parts[p]);
        page.part(p).verify->setText(parts[p]);
        page.part(p).ok->click();
    }
    QCOMPARE(page.keyCheckValue()->text(), QStringLiteral("BDK KCV: 08D7B4"));
    QTest::mouseClick(page.injectButton(), Qt::LeftButton);
    QCOMPARE(fixture.dialogs.texts(),
             QStringList{QStringLiteral("Succeeded in injecting the key!")});

    const std::vector<Pattern> keys = key_needles(needles);
    expect_only_the_store(scan(keys, needles.begin(), needles.end()));
    QVERIFY(fixture.showPage(fixture.window().settingPage()));
    QCoreApplication::processEvents();
    expect_only_the_store(scan(keys, needles.begin(), needles.end()));
}

// Digits typed into a key part and its Verify field but never confirmed with OK: once the page
// is left they are gone from the fields and from the whole process's memory.
void KeyMemoryTest::typedPartIsGoneOnceThePageIsLeft() {
    TypedNeedles typed;
    WindowFixture fixture;
    fixture.workInTempFolder();
    fixture.start(WindowFixture::simulated());
    DukptPage& page = fixture.window().keyPage();
    QVERIFY(fixture.showPage(page));
    for (QLineEdit* field : {page.part(0).key, page.part(0).verify}) {
        for (const char* digit = kTyped; *digit != '\0'; ++digit) {
            QTest::keyClick(field, *digit);  // typed key by key, as a person does
        }
        QCOMPARE(field->text().size(), 32);
    }
    QVERIFY(fixture.showPage(fixture.window().settingPage()));
    QCoreApplication::processEvents();
    const std::vector<Hit> hits = scan(typed.needles(), typed.begin(), typed.end());
    QVERIFY2(hits.empty(), qPrintable(QStringLiteral("typed text found: ") + describe(hits)));
    QVERIFY(fixture.showPage(page));
    QCOMPARE(page.part(0).key->text(), QString());
    QCOMPARE(page.part(0).verify->text(), QString());
}

QTEST_MAIN(KeyMemoryTest)
#include "key_memory_test.moc"
