#include "tools/doctor/doctor_options.hpp"

namespace rovu {

Result<DoctorOptions> parse_doctor_options(const std::vector<std::string>& args) {
    if (args.empty()) return fail("no command given");
    DoctorOptions options;
    options.command = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& flag = args[i];
        const bool known = (flag == "--plan" && options.command == "install_node") ||
                           (flag == "--resources" && options.command == "start_connect");
        if (!known) return fail("unknown option " + flag + " for " + options.command);
        if (i + 1 >= args.size()) return fail(flag + " needs a value");
        const std::filesystem::path value = args[++i];
        (flag == "--plan" ? options.plan : options.resources) = value;
    }
    return options;
}

}  // namespace rovu
