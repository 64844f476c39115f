// The firmware restarted in-process (PowerOnState::restoreAll, as every test and fuzz input
// does) must be the firmware of a fresh process: whatever a module keeps in RAM and did not
// register shows up here as a reply or a trace line that differs.
#include "BaseSystem/MainLoop.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/Startup.h"
#include "FirmwareTest.h"
#include "SimEeprom.h"
#include "SimRelayBoard.h"
#include "UsbTestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
TEST(PowerOnState, RunsStageByStageThenByNameAndNamesAreUnique)
{
    const PowerOnState::Registration* r = PowerOnState::first();
    ASSERT_NE(r, nullptr);
    int count = 1;
    for (; r->next(); r = r->next(), ++count)
    {
        const PowerOnState::Registration& n = *r->next();
        EXPECT_TRUE(r->stage() < n.stage() ||
                    (r->stage() == n.stage() && std::strcmp(r->name(), n.name()) < 0))
            << r->name() << " before " << n.name();
    }
    EXPECT_GE(count, 15);
}

// State that a run of commands leaves behind: status enables and events, the error queue, format
// settings of both channels, sleep and resistance settings, a block and a USBTMC message begun.
const char* const kDirtying[] = {
    "*ESE 189;*SRE 48;STAT:OPER:ENAB 5;STAT:OPER:PTR 7;STAT:DEV:ENAB 3\n",
    "FORM:DATA REAL,64;FORM:BORD SWAP\n",
    "SOUR:RES 1234.5;:SOUR:RES:SWIT:MODE MAKE\n",
    "SYST:SLE:TIME 600;:SYST:SLE:ENAB OFF;:SYST:ASAV OFF\n",
    "FOO:BAR\n",
    "*OPC\n",
    "SERV:BYTE #210ab",
};
// Begins a USBTMC message of 100 bytes and sends 20 of them.
constexpr uint32_t kBegunMessage = 100;
// Queries of that state and of what a host sees first.
const char* const kProbe[] = {
    "*IDN?\n",
    "*ESE?;*SRE?;*ESR?;*STB?\n",
    "STAT:OPER:ENAB?;:STAT:OPER:PTR?;:STAT:OPER:NTR?;:STAT:DEV:ENAB?\n",
    "FORM:DATA?;:FORM:BORD?\n",
    "SOUR:RES?;:SOUR:RES:ACT?;:SOUR:RES:SWIT:MODE?;:SOUR:RES:OPEN?\n",
    "SYST:SLE:TIME?;:SYST:SLE:ENAB?;:SYST:ASAV?\n",
    "SYST:ERR:COUN?;:SYST:ERR?\n",
    "SOUR:RES 47.1;RES?\n",
};

class RestartTest : public FirmwareTest
{
protected:
    void TearDown() override
    {
        m_usb.detach();
        FirmwareTest::TearDown();
    }

    // A fresh board (blank EEPROM, relays open) whose firmware restarts in this process.
    void restartFreshBoard()
    {
        m_usb.detach();
        Sim::Eeprom::reset();
        restartBoard(false);
        Sim::RelayBoard::reset();
        takeTrace(); // what the last run left unread
    }

    void start()
    {
        startInstrument();
        ASSERT_TRUE(m_usb.attach());
    }

    // Sends each line on the CDC port and on the USBTMC function, running passes until the
    // replies are in. Returns replies and trace.
    std::string run(const char* const* lines, size_t n)
    {
        std::string out;
        for (size_t i = 0; i < n; ++i)
        {
            m_usb.sendCdc(lines[i]);
            for (int pass = 0; pass < 300; ++pass)
            {
                mainLoopPass();
                advanceMs(1);
            }
            out += "cdc: " + m_usb.takeCdc() + "\n";
            out += "usbtmc: " + usbtmc(lines[i]) + "\n";
        }
        return out + "trace:\n" + takeTrace();
    }

    // One message to the USBTMC function and, for a query, one request for its reply.
    std::string usbtmc(const std::string& text)
    {
        const uint8_t tag = m_tag++;
        std::vector<uint8_t> out = usbtmcBulkHeader(1, tag, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        out.resize((out.size() + 3) & ~size_t{3}, 0);
        Sim::UsbTransfer t;
        t.endpoint = 0x01;
        t.data = out;
        const int sent = m_usb.controller().runSync(
            t, [this] { pass(); }, 400);
        if (text.find('?') == std::string::npos)
            return "sent " + std::to_string(sent);
        const uint8_t inTag = m_tag++;
        Sim::UsbTransfer request;
        request.endpoint = 0x01;
        request.data = usbtmcBulkHeader(2, inTag, 1024);
        m_usb.controller().runSync(
            request, [this] { pass(); }, 400);
        Sim::UsbTransfer in;
        in.endpoint = 0x81;
        in.length = 1024 + 12;
        m_usb.controller().runSync(
            in, [this] { pass(); }, 400);
        std::string reply = "status " + std::to_string(in.status) + " ";
        if (in.data.size() > 12)
            reply.append(in.data.begin() + 12, in.data.end());
        return reply;
    }
    void beginUsbtmcMessage()
    {
        Sim::UsbTransfer t;
        t.endpoint = 0x01;
        t.data = usbtmcBulkHeader(1, m_tag++, kBegunMessage);
        t.data.resize(32, 'x');
        m_usb.controller().runSync(
            t, [this] { pass(); }, 400);
    }
    void pass()
    {
        mainLoopPass();
        advanceMs(1);
    }

    UsbTestHost m_usb;
    uint8_t m_tag = 1;
};

std::string probeText(const char* const* lines, size_t n)
{
    std::string all;
    for (size_t i = 0; i < n; ++i)
        all += lines[i];
    return all;
}

// The recording of a fresh process (run by the test below as a program of its own).
TEST_F(RestartTest, RecordsAFreshProcess)
{
    const char* file = std::getenv("VELIR_RESTART_RECORD");
    if (!file)
        GTEST_SKIP() << "run by RestartTest.AnswersAsAFreshProcess";
    restartFreshBoard();
    start();
    std::ofstream(file) << run(kProbe, std::size(kProbe));
}

TEST_F(RestartTest, AnswersAsAFreshProcess)
{
    ASSERT_FALSE(probeText(kProbe, std::size(kProbe)).empty());
    const std::string record = stateDir() / "fresh.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        setenv("VELIR_RESTART_RECORD", record.c_str(), 1);
        execl("/proc/self/exe", "restart-record", "--gtest_filter=RestartTest.RecordsAFreshProcess", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::stringstream fresh;
    fresh << std::ifstream(record).rdbuf();
    ASSERT_FALSE(fresh.str().empty());

    // Two runs that leave state behind, each followed by a restart.
    for (int round = 0; round < 2; ++round)
    {
        restartFreshBoard();
        start();
        run(kDirtying, std::size(kDirtying));
        beginUsbtmcMessage();
    }
    restartFreshBoard();
    start();
    EXPECT_EQ(run(kProbe, std::size(kProbe)), fresh.str());
}
} // namespace
