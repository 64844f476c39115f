#include "DisplayFixture.h"

#include "BaseSystem/GUI/Touchscreen.h"
#include "BoardMap.h"
#include "HalGpio.h"
#include "SimIli9341.h"
#include "SimPng.h"
#include "SimSpi.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

uint64_t DisplayTest::s_violationsAtStart = 0;

void DisplayTest::SetUp()
{
    FirmwareTest::SetUp();
    // The display lines as main configures them: outputs, low.
    for (const BoardMap::Pin& pin : {BoardMap::Display::kChipSelect, BoardMap::Display::kReset,
                                     BoardMap::Display::kDataCommand, BoardMap::Display::kBacklight})
    {
        HAL_GPIO_WritePin(pin.port, pin.mask(), GPIO_PIN_RESET);
        GPIO_InitTypeDef init;
        init.Pin = pin.mask();
        init.Mode = GpioMode::OutputPushPull;
        HAL_GPIO_Init(pin.port, &init);
    }
    s_violationsAtStart = Sim::Ili9341::status().violations;
    Touchscreen::init();
    ASSERT_EQ(violations(), 0u) << violationTexts();
}

uint16_t DisplayTest::px(int x, int y)
{
    return Sim::Ili9341::pixel(x, y);
}

int DisplayTest::count(int x0, int y0, int x1, int y1, uint16_t colour)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += px(x, y) == colour;
    return n;
}

uint64_t DisplayTest::spiBytes()
{
    return Sim::Spi::framesSent(BoardMap::Display::kSpi);
}

uint64_t DisplayTest::violations()
{
    return Sim::Ili9341::status().violations - s_violationsAtStart;
}

std::string DisplayTest::violationTexts()
{
    std::string text;
    for (const auto& v : Sim::Ili9341::violations())
        text += v.what + "\n";
    return text;
}

void DisplayTest::expectReference(const std::string& name)
{
    const auto reference = std::filesystem::path(__FILE__).parent_path() / "ref" / (name + ".png");
    const std::string drawn =
        Sim::Png::encodeRgb565(Sim::Ili9341::frameMemory(), Sim::Ili9341::kWidth, Sim::Ili9341::kHeight);
    const char* update = std::getenv("VELIR_UPDATE_REFERENCE");
    if (update && std::string(update) == "1")
    {
        std::ofstream(reference, std::ios::binary) << drawn;
        return;
    }
    std::ifstream in(reference, std::ios::binary);
    ASSERT_TRUE(in) << "no reference " << reference << " (VELIR_UPDATE_REFERENCE=1 writes it)";
    std::stringstream file;
    file << in.rdbuf();
    std::vector<uint8_t> want, got;
    int ww = 0, wh = 0, gw = 0, gh = 0;
    ASSERT_TRUE(Sim::Png::decodeRgb(file.str(), want, ww, wh));
    ASSERT_TRUE(Sim::Png::decodeRgb(drawn, got, gw, gh));
    ASSERT_EQ(ww, gw);
    ASSERT_EQ(wh, gh);
    size_t differing = 0;
    for (size_t i = 0; i < want.size(); i += 3)
        differing += want[i] != got[i] || want[i + 1] != got[i + 1] || want[i + 2] != got[i + 2];
    if (differing)
        std::ofstream("display-" + name + ".png", std::ios::binary) << drawn;
    EXPECT_EQ(differing, 0u) << "pixels that differ from " << reference << "; drawn: display-" << name
                             << ".png";
}
