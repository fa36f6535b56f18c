// Build tool of the fuzz build: copies a core source file with the non-ASCII characters of its
// narrow string and character literals written as octal escapes of their GBK bytes.
//
// The core is compiled with GCC's -fexec-charset=GBK, which clang lacks; clang (the only
// compiler with libFuzzer) compiles the copies instead and gets the same bytes in memory.
// Comments and u8/u/U/L literals are copied unchanged, as GCC leaves them.
//
//   vexmora-gbk-literals INPUT OUTPUT

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

namespace {

// One conversion descriptor from UTF-8 to GBK, closed with the object.
class Utf8ToGbk {
public:
    Utf8ToGbk() : cd_(iconv_open("GBK", "UTF-8")) {}
    ~Utf8ToGbk() {
        if (Ready()) {
            iconv_close(cd_);
        }
    }
    Utf8ToGbk(const Utf8ToGbk&) = delete;
    Utf8ToGbk& operator=(const Utf8ToGbk&) = delete;

    bool Ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The GBK bytes of one UTF-8 character; nothing when GBK lacks it or it is malformed.
    std::optional<std::string> Convert(const std::string& utf8) {
        std::string in = utf8;
        char out[16];
        char* inPtr = in.data();
        std::size_t inLeft = in.size();
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            return std::nullopt;
        }
        return std::string(out, static_cast<std::size_t>(outPtr - out));
    }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence a byte starts (1 for ASCII and stray bytes).
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier-like prefix right before `at` ("u8", "L", "R", "u8R", ...).
std::string PrefixBefore(const std::string& text, std::size_t at) {
    std::size_t begin = at;
    while (begin > 0 && IsIdentifierChar(text[begin - 1])) {
        --begin;
    }
    return text.substr(begin, at - begin);
}

class Converter {
public:
    Converter(const std::string& text, const std::string& name) : text_(text), name_(name) {}

    bool Run(std::string& out) {
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (c == '/' && Next() == '/') {
                CopyUntil("\n");
            } else if (c == '/' && Next() == '*') {
                CopyUntil("*/");
            } else if (c == '"' || (c == '\'' && !InNumber())) {
                // Only these prefixes join the literal; any other identifier before a quote is
                // a token of its own (a macro such as PRIu64"...").
                const std::string prefix = PrefixBefore(text_, i_);
                const bool raw = c == '"' && (prefix == "R" || prefix == "LR" || prefix == "uR" ||
                                              prefix == "UR" || prefix == "u8R");
                const bool narrowRaw = prefix == "R";
                const bool encoded =
                    prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
                if (raw) {
                    if (!CopyRawString(narrowRaw)) {
                        return false;
                    }
                } else if (!Literal(c, !encoded)) {
                    return false;
                }
            } else {
                out_ += c;
                ++i_;
            }
        }
        out = std::move(out_);
        return true;
    }

private:
    char Next() const { return i_ + 1 < text_.size() ? text_[i_ + 1] : '\0'; }

    // A quote inside a number is a digit separator (1'000, 0xFF'FF), not a character literal.
    bool InNumber() const {
        std::size_t begin = i_;
        while (begin > 0 && (IsIdentifierChar(text_[begin - 1]) || text_[begin - 1] == '\'' ||
                             text_[begin - 1] == '.')) {
            --begin;
        }
        return begin < i_ && text_[begin] >= '0' && text_[begin] <= '9';
    }

    void CopyUntil(const std::string& end) {
        const std::size_t stop = text_.find(end, i_ + 2);
        const std::size_t until = stop == std::string::npos ? text_.size() : stop + end.size();
        out_.append(text_, i_, until - i_);
        i_ = until;
    }

    // A raw string cannot hold escapes: a narrow one gets its GBK bytes as they are (clang keeps
    // the bytes of a literal that is not UTF-8, with a warning this build turns off).
    bool CopyRawString(bool narrow) {
        const std::size_t open = text_.find('(', i_);
        if (open == std::string::npos) {
            CopyUntil("\n");
            return true;
        }
        const std::string close = ")" + text_.substr(i_ + 1, open - i_ - 1) + "\"";
        const std::size_t stop = text_.find(close, open);
        const std::size_t until = stop == std::string::npos ? text_.size() : stop + close.size();
        while (i_ < until) {
            const auto lead = static_cast<unsigned char>(text_[i_]);
            const std::size_t length = std::min(SequenceLength(lead), until - i_);
            if (!narrow || lead < 0x80) {
                out_.append(text_, i_, length);
            } else if (const auto gbk = Gbk(length)) {
                out_ += *gbk;
            } else {
                return false;
            }
            i_ += length;
        }
        return true;
    }

    // The GBK bytes of the character at the current place, or nothing (and a message).
    std::optional<std::string> Gbk(std::size_t length) {
        auto gbk = gbk_.Convert(text_.substr(i_, length));
        if (!gbk) {
            std::cerr << name_ << ": a character in a literal has no GBK form (offset " << i_
                      << ")\n";
        }
        return gbk;
    }

    // Copies a quoted literal, converting its characters when it is a plain narrow literal.
    // False when a character has no GBK form.
    bool Literal(char quote, bool narrow) {
        out_ += quote;
        ++i_;
        while (i_ < text_.size() && text_[i_] != quote) {
            const char c = text_[i_];
            if (c == '\\' && i_ + 1 < text_.size()) {
                out_.append(text_, i_, 2);
                i_ += 2;
                continue;
            }
            if (c == '\n') {
                break; // not a literal after all (an apostrophe in a #error line)
            }
            const auto lead = static_cast<unsigned char>(c);
            const std::size_t length = SequenceLength(lead);
            if (!narrow || lead < 0x80) {
                out_.append(text_, i_, length);
                i_ += length;
                continue;
            }
            const auto gbk = Gbk(length);
            if (!gbk) {
                return false;
            }
            for (const char byte : *gbk) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(byte));
                out_ += escape;
            }
            i_ += length;
        }
        if (i_ < text_.size() && text_[i_] == quote) {
            out_ += quote;
            ++i_;
        }
        return true;
    }

    const std::string& text_;
    const std::string& name_;
    Utf8ToGbk gbk_;
    std::string out_;
    std::size_t i_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vexmora-gbk-literals INPUT OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string converted;
    if (!Converter(text, argv[1]).Run(converted)) {
        return 1;
    }
    // Written whole and then renamed, so an interrupted build never leaves half a file.
    const std::string temporary = std::string(argv[2]) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << converted;
        if (!out.flush()) {
            std::cerr << temporary << ": cannot write\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
