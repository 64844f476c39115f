// The EEPROM and the touch controller share I2C1: touches during an EEPROM transfer.
#include "At24.h"
#include "BaseSystem/GUI/FT6336.h"
#include "SimEeprom.h"
#include "SimI2c.h"
#include "TouchFixture.h"

#include <string>
#include <vector>

namespace
{
using TS = Touchscreen;

class SharedBusTest : public TouchTest
{
protected:
    void SetUp() override
    {
        TouchTest::SetUp();
        Sim::I2c::clearViolations();
        for (size_t i = 0; i < m_data.size(); ++i)
            m_data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // 32 pages, each written and then waited for: about 370 ms without a main-loop pass.
    bool writeEeprom() { return at24_write(0, 0x1000, m_data.data(), m_data.size(), 5000); }

    std::vector<uint8_t> m_data = std::vector<uint8_t>(2048);
};

TEST_F(SharedBusTest, TouchesDuringAnEepromWriteWaitForTheMainLoop)
{
    Sim::Touch::startGesture(hold(100, 50, 600));
    const Sim::Touch::State before = Sim::Touch::state();
    ASSERT_TRUE(writeEeprom());
    const Sim::Touch::State after = Sim::Touch::state();

    EXPECT_GT(after.interrupts - before.interrupts, 20u) << "the controller kept reporting";
    EXPECT_EQ(after.statusReads, before.statusReads) << "nothing read the controller meanwhile";
    EXPECT_TRUE(Sim::I2c::violations().empty());
    EXPECT_EQ(Sim::Eeprom::read(0x1000, m_data.size()), m_data);

    // The next passes read the touch and see it through to its tap.
    const std::vector<int> states = passes(400);
    EXPECT_EQ(states, (std::vector<int>{TS::TapDown, TS::TapHold, TS::TapClick, TS::TapNone}));
    EXPECT_EQ(m_x, 100u);
    EXPECT_EQ(m_y, 50u);
}

TEST_F(SharedBusTest, AControllerReadFromAnInterruptBreaksTheEepromTransferUnderWay)
{
    // What a driver that reads the controller in its interrupt would do: the read comes while an
    // EEPROM page is on the wire.
    Sim::schedule(Sim::nowNs() + 500'000, [] { FT6336::readRegister(2); });
    EXPECT_FALSE(writeEeprom());
    const auto violations = Sim::I2c::violations();
    ASSERT_FALSE(violations.empty());
    EXPECT_EQ(violations[0].what, "a read at 0x70 started while a write at 0xa0 was on the bus");
    EXPECT_NE(takeTrace().find("Error reading FT6336 register 0x2"), std::string::npos);
}
} // namespace
