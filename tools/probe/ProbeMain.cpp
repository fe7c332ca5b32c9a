/*
 * Runs one probe command per process: the first argument picks an entry from a name-keyed registry
 * and the rest are handed to it. Commands enter the registry during static initialisation, before
 * main starts. The command fills a JSON object that is printed to standard output with status 0.
 * Usage errors go to standard error with status 2, and other standard exceptions are printed as a
 * JSON error with status 1.
 */
#include <iostream>
#include <map>

#include "tools/probe/ProbeCommand.h"

namespace ombrel::probe {

namespace {
std::map<std::string, ProbeCommand>& registry() {
    // Built on first use, so registrations from other source files work whatever order their
    // statics are initialised in.
    static std::map<std::string, ProbeCommand> r;
    return r;
}
}  // namespace

bool registerCommand(ProbeCommand command) {
    // Copied first because the command is moved in the same call below. With emplace, a second
    // command of the same name is dropped and the first stays.
    auto name = command.name;
    registry().emplace(std::move(name), std::move(command));
    return true;
}

}  // namespace ombrel::probe

int main(int argc, char** argv) {
    using namespace ombrel::probe;
    auto usage = [] {
        std::cerr << "usage: ombrel-probe COMMAND [ARGS...]\n";
        for (const auto& [name, c] : registry()) std::cerr << "  " << name << " " << c.usage << "\n";
    };
    if (argc < 2) {
        usage();
        return 2;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        std::cerr << "unknown command: " << argv[1] << "\n";
        usage();
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    nlohmann::json out = nlohmann::json::object();
    try {
        it->second.run(args, out);
    } catch (const UsageError& e) {
        // UsageError is itself a std::exception, so its handler must come before the general one.
        std::cerr << e.what() << "\nusage: ombrel-probe " << it->first << " " << it->second.usage << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cout << nlohmann::json{{"error", e.what()}}.dump(2) << std::endl;
        return 1;
    }
    // Invalid UTF-8 in a result is replaced instead of making dump throw, which matters because
    // this line is outside the try block.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
    return 0;
}
