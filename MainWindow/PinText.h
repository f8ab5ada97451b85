#pragma once
// A PIN as the key library takes it: the bytes of its text in the local 8-bit code page (GBK), wiped when
// the object goes, so no copy of a PIN outlives its use.
#include <QString>
#include <string>

class PinText {
public:
    explicit PinText(const QString& text);
    ~PinText();
    PinText(const PinText&) = delete;
    PinText& operator=(const PinText&) = delete;

    const std::string& bytes() const { return bytes_; }
    int length() const { return static_cast<int>(bytes_.size()); }

    // Simple PINs: every byte equal, or a run rising or falling by one from byte to byte ("12345678",
    // "87654321", "abcdefgh"). Fewer than two bytes are not judged.
    bool isSimple() const;

    // Overwrites the memory of a byte string in a way the compiler cannot leave out.
    static void wipe(std::string& bytes);

private:
    std::string bytes_;
};
