// A simulated device described in a small text file (quorlin-sim --device FILE), one setting a
// line, "#" starting a comment:
//
//   address ADDRESS            2 to 255 (default 40)
//   manufacturer TEXT          what header 246 answers (default ITL)
//   category TEXT              header 245 (default Bill Validator)
//   product-code TEXT          header 244 (default QV-16R)
//   serial-number N            header 242, 0 to 16777215 (default: numbered on the bus)
//   build-code TEXT            header 192 (default QV16-STD)
//   software-revision TEXT     header 241 (default QV16-2.04)
//   encryption on|off          whether it enciphers (default: quorlin-sim --encrypt)
//   code NNNNNN                its encryption code (default: quorlin-sim --code)
//   bill T CC VALUE [ISSUE]    bill type T (1 to 16): country CC (two capital letters), value
//                              0 to 9999 and issue letter (default A), which header 157
//                              answers as CC, four value digits and the letter
//
// TEXT is 1 to 64 printable ASCII characters, blanks inside allowed. A file with bill lines has
// the bill types it names and no others; one without keeps the default table. Each setting, and
// each bill type, may be given once.
#pragma once

#include <istream>
#include <string>

#include "device_profile.h"

namespace quorlin {

// False, with "NAME:LINE: why" in `error`, on a line it cannot take; `name` names the source.
bool ReadDeviceProfile(std::istream& in, const std::string& name, SSimDeviceProfile& profile,
                       std::string& error);
bool LoadDeviceProfile(const std::string& path, SSimDeviceProfile& profile, std::string& error);

}  // namespace quorlin
