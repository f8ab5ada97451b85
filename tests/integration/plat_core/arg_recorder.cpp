// Test helper standing for a program or a default handler: appends its working folder and arguments to the
// file named by $ZELK_TEST_RECORD as "cwd=...", "arg=..." lines closed by "end", in one write.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("ZELK_TEST_RECORD");
    if (!record) return 2;
    char cwd[4096] = "";
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    std::string text = std::string("cwd=") + cwd + "\n";
    for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
    text += "end\n";
    int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return 1;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok ? 0 : 1;
}
