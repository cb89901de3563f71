/*
 * Holds a compile-time table of printer commands and hands out one row by position. Each row is
 * filled positionally as name, command, comment, so swapping two texts still compiles. The table
 * is private to its unnamed namespace: callers reach a row through entry(), with an index below
 * size(). Command texts are not bytes yet; under the grammar of hex_text_to_bytes blanks are
 * dropped and digit pairs read, so "1B 40" becomes the two bytes 1B and 40. Nothing is built at
 * run time, so no set-up call has to come first.
 */
#include "printing/print_command_catalogue.h"

#include "trace/assertion.h"

namespace k40::printing {
namespace {

// The texts as the printer's command reference gives them; three non-ASCII characters (the
// ellipsis, the multiplication sign and the sign less-than-or-equal) are UTF-8.
constexpr PrintCommandEntry kEntries[PrintCommandCatalogue::kSize] = {
    {"", "", ""},
    {"Horizontal tab", "09", "Moves the print position to the next horizontal tab position."},
    {"Print and line feed", "0A",
     "Print the data in the print buffer and feed one line based on the current line spacing."},
    {"Select print mode", "1B 21 30",
     "bit  1          0\r\n----------------------\r\n7 underline     normal\r\n5 double-width  "
     "normal\r\n4 double-height normal\r\n0 24dot         32dot"},
    {"Turn underline mode on", "1B 2D 01",
     "00: Turns off underline mode\r\n01: Turns on underline mode (1 dot thick)\r\n02: Turns on "
     "underline mode (2 dot thick)\r\n"},
    {"Select default line space", "1B 32", "set line space to default"},
    {"Set line space", "1B 33 n", "set line space to n"},
    {"Initialize printer", "1B 40", "Initialize printer"},
    {"Set horizontal tab position", "1B 44 05 08 00", "1B 44 n1…nk 00"},
    {"Print and feed paper", "1B 4A n",
     "Prints the data in the print buffer and feeds the paper n × (vertical or horizontal motion "
     "unit)."},
    {"ACP or UTF8", "1B 4B 30", "30: ACP coding\r\n31: UTF8 coding\r\n"},
    {"Select international char set", "1B 52 00",
     "00: U.S.A(ISO/IEC 8859-15)\r\n30: Simplified Chinese\r\n"},
    {"Enable/disable panel buttons", "1B 63 35 00",
     "00: enables the keypad button\r\n01: disables the keypad button\r\n"},
    {"Print and feed 'n' lines", "1B 64 n", "Print the data in the print buffer and feed n lines."},
    {"Select character size", "1D 21 00",
     "Bit7-Bit4(Hex) width Bit3-Bit0(Hex) "
     "height\r\n------------------------------------------\r\n0              1     0              "
     "1\r\n1              2     1              2\r\n2              3     2              3\r\n3     "
     "         4     3              4\r\n4              5     4              5\r\n5              6 "
     "    5              6\r\n6              7     6              7\r\n7              8     7      "
     "        8\r\n"},
    {"Turn reverse print mode on/off", "1D 42 00",
     "00: white/black reverse printing mode is turned off\r\n01: white/black reverse printing mode "
     "is turned on\r\n"},
    {"Set left margin", "1D 4C 10 00", "1D 4C nL nH\r\nSet the left margin using nL and nH"},
    {"Set motion units", "1D 50 00 00",
     "1D 50 x y\r\nWhen x and y are set to 0, the default setting of each value is used."},
    {"Print 1 dimention bar code", "1d 6b 01 08 30 30 31 32 33 34 35 37",
     "1D 6B  m  n d1 ... dn\r\n0 ≤ n ≤ 4\r\nM=0x0d if n=2 (ean-13)\r\nM=0x08 if n=3 "
     "(ean-8)\r\nM=0x0c if n=0 (upc-a)\r\nM=0x08 if n=1 "
     "(upc-e)\r\n------------------------------------------\r\n1d 6b 02 0d 36 39 30 31 32 33 34 35 "
     "36 37 38 39 32 ;ean-13\r\n1d 6b 03 08 36 39 30 31 32 33 34 31                ;ean-8\r\n1d 6b "
     "00 0c 30 30 31 32 33 34 35 36 37 38 39 35    ;upc-a\r\n1d 6b 01 08 30 30 31 32 33 34 35 37   "
     "             ;upc-e\r\n"},
    {"Print pdf417 bar code", "1d 6b 10 00 00 00 00 00 01 30",
     "Expand 3 times, 3 data symbols per row\r\n1D 6B 10 col(2 Bytes) row(2 Bytes) len(2 Bytes) c1 "
     "... cn\r\nExpand 2 times, 7 data symbols per row\r\n1D 6B 11 col(2 Bytes) row(2 Bytes) len(2 "
     "Bytes) c1 ... cn\r\n0 ≤ col ≤ 3(1D 6B 10 …), \r\n0 ≤ col ≤ 7(1D 6B 11 …), \r\ndata words "
     "number per row, 0 means auto select.\r\n0 ≤ row ≤ 90, row number, 0 means auto select.\r\n0 "
     "≤ len ≤ 500, characters number.\r\nCol, row, len all big endian, that is 3 should be 0x00 "
     "0x03.\r\n"},
    {"Set the time to power off", "1d 7c 01 n(min)",
     "Attention! this command would save setting to flash.\r\n2<=n<= 59(0x3B),0xFF(Ver< "
     "S1.0.25)\r\n2<=n<=240(0xF0),0xFF(Ver>=S1.0.25)\r\nSet enter power off mode time, unit is "
     "minute, after K40 enter sleep mode(ref above cmd), if no operation occurs, K40 will auto "
     "power off after this time, set to 0xFF means disable this feature( never auto power off), "
     "default setting is 15 minutes.\r\n"},
    {"Control BlueTooth discovery mode", "1b 74 mode",
     "Attention! this command would save setting to flash.\r\n1b 74 00 Forever discover\r\n1b 74 "
     "01 Mode key\r\n1b 74 02 One Connect\r\n"},
    {"Set UART 1(serial port or USB port) Baud Rate", "1D 28 45 pL pH 0B 01 d1…dk",
     "1d 28 45 06 00 0b 01 39 36 30 30         //set to 9600 Baud rate\r\n1d 28 45 07 00 0b 01 31 "
     "39 32 30 30      //set to 19200 Baud rate\r\n1d 28 45 07 00 0b 01 33 38 34 30 30      //set "
     "to 38400 Baud rate\r\n1d 28 45 07 00 0b 01 35 37 36 30 30      //set to 57600 Baud "
     "rate\r\n1d 28 45 08 00 0b 01 31 31 35 32 30 30   //set to 115200 Baud rate\r\n"},
    {"Print downloaded bit-image.", "1B 66 n",
     "ESC f prints a downloaded bit image specified by n as follows:\r\nPrint a downloaded bit "
     "image0 when n=00 or n=30(hex),\r\nPrint a downloaded bit image1 when n=01 or n=31(hex).\r\n"},
};

}  // namespace

// The index is the row's position in kEntries, so inserting or reordering rows changes what a
// stored index means: 7 gives "Initialize printer" and would give "Set line space" if a row were
// put in front. The array takes its length from kSize: one row too many does not compile, while
// one too few compiles and leaves the last row with null pointers, so kSize must change together
// with the rows.
const PrintCommandEntry& PrintCommandCatalogue::entry(int32_t index) {
    // Both bounds are needed because the index is signed: -1 would pass a test against kSize alone
    // and read before the array. With kSize at 24, 23 passes and 24 stops the program, as it is
    // one past the last row. The check has to precede the lookup, which tests nothing itself.
    ASSERT_STOP_UNLESS(index >= 0 && index < kSize, index);
    // Returns a reference into static storage, so it and the three text pointers stay valid until
    // the program ends and callers free nothing. A placeholder is returned as it stands: "1B 33 n"
    // cleans to five characters, an odd count, which hex_text_to_bytes rejects until n is
    // replaced.
    return kEntries[index];
}

}  // namespace k40::printing
