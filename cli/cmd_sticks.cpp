#include "cli/command_options.h"
#include "cli/commands.h"

#include <rtl-sdr.h>

#include <ostream>

// Lists the RTL-SDR sticks librtlsdr can see, so that scripts can choose
// between the receiver and the demo without opening a stick.
int cliSticks(const std::vector<std::string>& args, CliStreams io)
{
    CliCommand command;
    command.name = "sticks";
    command.usage = "Usage: aerovane-cli sticks\n\n"
                    "Lists the RTL-SDR sticks attached, one a line, without opening them.\n"
                    "Exits with 0 when there is at least one, with 1 when there is none.\n";
    if (const std::optional<int> done = readCommandLine(command, args, io))
        return *done;
    const uint32_t count = rtlsdr_get_device_count();
    for (uint32_t k = 0; k < count; ++k) {
        char vendor[256] = {0}, product[256] = {0}, serial[256] = {0};
        io.out << k << ": ";
        if (rtlsdr_get_device_usb_strings(k, vendor, product, serial) == 0)
            io.out << vendor << ", " << product << ", SN: " << serial << "\n";
        else
            io.out << "(details unreadable)\n";
    }
    if (count == 0)
        io.err << "No RTL-SDR stick found.\n";
    return count > 0 ? 0 : 1;
}
