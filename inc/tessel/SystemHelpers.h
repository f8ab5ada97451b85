#pragma once
// Whole-file reading, process lookup, the shell and the environment.
#include <string>

class QString;

namespace tessel {

// All bytes of the file. XException "cpp", code 0, "ReadBinaryFileW" when it cannot be opened.
std::string readBinaryFile(const std::string& path);

// A process whose executable file name is exactly `exeName` (case-sensitive) runs.
bool isProcessRunning(const std::string& exeName);

// Opens a document, folder or address with its default handler. XException "win_reg" with the shell's result
// as code and "ShellExecute,file:<path>" when the result is 32 or less.
void openFile(const std::string& path);

// Value of an environment variable; empty when unset.
std::string environmentValue(const std::string& name);

// The system is a native 64-bit system.
bool isNative64BitSystem();

// The Internet Explorer of the system drive (of "Program Files (x86)" on a 64-bit system when
// consider64Bit), started with the address; the shell's result.
int openInInternetExplorer(const std::string& address, bool consider64Bit);
// The program openInInternetExplorer starts.
std::string internetExplorerPath(bool consider64Bit);

// Text in the ANSI code page of the client's target systems (GBK).
std::string toAnsi(const QString& text);

}  // namespace tessel
