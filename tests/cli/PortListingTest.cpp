#include "cli/FlashArguments.h"
#include "cli/PortListing.h"

#include <gtest/gtest.h>

TEST(PortListing, OneTabSeparatedLinePerDeviceWithDashesForTheUnknown)
{
    std::vector<CPortInfo> ports = {
        {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0", "0403:6001", "A10K3XYZ",
         "FTDI FT232R USB UART", 16u},
        {"/dev/ttyS0", "", "", "", "serial", std::nullopt},
        {"COM3", "", "", "", "USB\tSerial\nDevice (COM3)", std::nullopt},
    };
    EXPECT_EQ(FormatPortList(ports),
              "/dev/ttyUSB0\t/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0\t0403:6001\tA10K3XYZ\t"
              "FTDI FT232R USB UART\t16ms\n"
              "/dev/ttyS0\t-\t-\t-\tserial\t-\n"
              "COM3\t-\t-\t-\tUSB Serial Device (COM3)\t-\n");
    EXPECT_EQ(FormatPortList({}), "");
}

TEST(PortListing, TheOptionNeedsNoImageOrPort)
{
    const char* argv[] = {"quorvel-flash", "--no-verify", "--list-ports"};
    CFlashArguments args;
    std::string strError;
    EXPECT_EQ(ParseFlashArguments(3, argv, args, strError), EParseResult::ListPorts);
}
