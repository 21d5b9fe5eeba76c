#include "os/system/command_line.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace os {
namespace {

struct CommandLine {
    std::mutex lock;
    bool set = false;
    bool present = false;
    std::string text;
};

CommandLine& commandLine() {
    static CommandLine c;
    return c;
}

std::string join(const std::vector<std::string>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) text += ' ';
        const std::string& a = args[i];
        bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
        if (quote) text += '"';
        text += a;
        if (quote) text += '"';
    }
    return text;
}

// The arguments the system recorded for this process.
bool readProcessArguments(std::vector<std::string>* args) {
    std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return false;
    std::string all;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) all.append(buffer, n);
    std::fclose(f);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args->push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return !args->empty();
}

}  // namespace

void setCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    CommandLine& c = commandLine();
    std::lock_guard<std::mutex> guard(c.lock);
    c.text = join(args);
    c.set = true;
    c.present = true;
}

void setCommandLineText(const char* text) {
    CommandLine& c = commandLine();
    std::lock_guard<std::mutex> guard(c.lock);
    c.text = text ? text : "";
    c.set = true;
    c.present = text != nullptr;
}

const char* getCommandLine() {
    CommandLine& c = commandLine();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.set) {
        std::vector<std::string> args;
        c.present = readProcessArguments(&args);
        c.text = join(args);
        c.set = true;
    }
    return c.present ? c.text.c_str() : nullptr;
}

}  // namespace os
