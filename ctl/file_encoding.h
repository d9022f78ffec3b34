// The encoding of a text file as administrators have them: a byte order mark (UTF-8,
// UTF-16 LE or BE, as spreadsheet programs write "Unicode text") is recognised whatever
// --encoding says; without one the file is in the encoding given. The file is checked
// whole: one that is not valid text in its encoding is refused before anything is sent.
#pragma once

#include <string>
#include <string_view>

#include "ctl/field_text.h"

namespace ctl {

struct DecodedFile {
    std::string text;    // UTF-8 (also for UTF-16 files), or code page 932 bytes
    Encoding encoding;   // how the text's fields are read
    std::string name;    // the encoding found, for the user: "UTF-16 LE (byte order mark)"
    bool byBom = false;  // the byte order mark decided it
};

// Decodes the bytes of the file `path` (named in messages) given `encoding`. Throws
// UsageError "PATH:LINE: ..." with the first line that is not text and how to mend it.
DecodedFile DecodeFile(const std::string& path, std::string_view bytes, Encoding encoding);

}  // namespace ctl
