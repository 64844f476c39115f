#include "SimIli9341.h"

#include "BoardMap.h"
#include "SimBoard.h"
#include "SimGpio.h"
#include "SimSpi.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <deque>

namespace Sim::Ili9341
{
namespace
{
using BoardMap::Display::kBacklight;
using BoardMap::Display::kChipSelect;
using BoardMap::Display::kDataCommand;
using BoardMap::Display::kReset;

constexpr size_t kViolationLog = 200;

// Memory access control bits.
constexpr uint8_t kRowOrder = 0x80;    // MY
constexpr uint8_t kColumnOrder = 0x40; // MX
constexpr uint8_t kExchange = 0x20;    // MV
constexpr uint8_t kBgr = 0x08;

// Parameter bytes a command takes; a command not in the table is not one the controller knows.
struct CommandInfo
{
    uint8_t code;
    const char* name;
    uint8_t minParams;
    uint8_t maxParams; // 255: pixel data, unlimited
};
constexpr CommandInfo kCommands[] = {
    {0x00, "NOP", 0, 0},
    {0x01, "software reset", 0, 0},
    {0x10, "Sleep In", 0, 0},
    {0x11, "Sleep Out", 0, 0},
    {0x12, "partial mode on", 0, 0},
    {0x13, "normal display mode on", 0, 0},
    {0x20, "inversion off", 0, 0},
    {0x21, "inversion on", 0, 0},
    {0x26, "gamma set", 1, 1},
    {0x28, "Display Off", 0, 0},
    {0x29, "Display On", 0, 0},
    {0x2A, "column address set", 4, 4},
    {0x2B, "page address set", 4, 4},
    {0x2C, "memory write", 0, 255},
    {0x36, "memory access control", 1, 1},
    {0x38, "idle mode off", 0, 0},
    {0x39, "idle mode on", 0, 0},
    {0x3A, "pixel format set", 1, 1},
    {0x3C, "write memory continue", 0, 255},
    {0xB1, "frame rate control", 2, 2},
    {0xB6, "display function control", 1, 4},
    {0xC0, "power control 1", 1, 1},
    {0xC1, "power control 2", 1, 1},
    {0xC5, "VCOM control 1", 2, 2},
    {0xC7, "VCOM control 2", 1, 1},
    {0xCB, "power control A", 5, 5},
    {0xCF, "power control B", 3, 3},
    {0xE0, "positive gamma correction", 15, 15},
    {0xE1, "negative gamma correction", 15, 15},
    {0xE8, "driver timing control A", 3, 3},
    {0xEA, "driver timing control B", 2, 2},
    {0xED, "power on sequence control", 4, 4},
    {0xF2, "3-gamma function", 1, 1},
    {0xF7, "pump ratio control", 1, 1},
};

const CommandInfo* findCommand(uint8_t code)
{
    for (const CommandInfo& c : kCommands)
        if (c.code == code)
            return &c;
    return nullptr;
}

struct Model
{
    bool attached = false;
    // Physical frame memory, stored the way the panel is seen: index y * 320 + x.
    std::vector<uint16_t> memory = std::vector<uint16_t>(kWidth * kHeight);
    Status status;
    std::deque<Violation> log;

    // Times of the last events the controller needs time after.
    uint64_t resetAtNs = 0;     // hardware or software reset
    uint64_t sleepChangeNs = 0; // Sleep In or Sleep Out
    uint64_t sleepInAtNs = 0;
    uint64_t sleepOutAtNs = 0;
    bool sleepOutSeen = false;

    // The command being received and its parameters.
    const CommandInfo* command = nullptr;
    std::array<uint8_t, 16> params{};
    unsigned paramCount = 0;

    // Address window in controller coordinates (column, page), and the write pointer.
    uint16_t sc = 0, ec = 239, sp = 0, ep = 319;
    bool columnsSet = false, pagesSet = false; // since the reset
    uint16_t column = 0, page = 0;
    bool writeRefused = false; // the memory write under way is dropped (already reported)
    bool ignoringData = false; // the parameters of a refused command
    bool highByteHeld = false;
    uint8_t highByte = 0;
    bool changed = false; // pixels changed since the last frame was counted
};

Model& model()
{
    static Model m;
    return m;
}

__attribute__((format(printf, 2, 3))) void violation(Model& m, const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ++m.status.violations;
    m.log.push_back({Sim::nowNs(), text});
    if (m.log.size() > kViolationLog)
        m.log.pop_front();
}

double ms(uint64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

// A burst of pixels that changed the picture ends: one more frame drawn.
void countFrame(Model& m)
{
    if (m.changed)
    {
        ++m.status.framesDrawn;
        m.changed = false;
    }
}

uint16_t maxColumn(const Model& m)
{
    return (m.status.memoryAccess & kExchange) ? kWidth - 1 : kHeight - 1;
}
uint16_t maxPage(const Model& m)
{
    return (m.status.memoryAccess & kExchange) ? kHeight - 1 : kWidth - 1;
}

void controllerReset(Model& m)
{
    countFrame(m);
    const uint64_t frames = m.status.framesDrawn, bytes = m.status.bytes, pixels = m.status.pixelsWritten,
                   violations = m.status.violations;
    const bool inReset = m.status.inReset, backlight = m.status.backlight;
    m.status = Status{};
    m.status.framesDrawn = frames;
    m.status.bytes = bytes;
    m.status.pixelsWritten = pixels;
    m.status.violations = violations;
    m.status.inReset = inReset;
    m.status.backlight = backlight;
    m.resetAtNs = Sim::nowNs();
    m.sleepOutSeen = false;
    m.command = nullptr;
    m.paramCount = 0;
    m.sc = 0;
    m.ec = 239;
    m.sp = 0;
    m.ep = 319;
    m.columnsSet = m.pagesSet = false;
    m.highByteHeld = false;
    m.writeRefused = false;
}

// Where the controller's addresses land on the panel under the memory access control as set.
struct Mapping
{
    uint8_t mad;
    uint16_t lastColumn, lastPage;
};

Mapping mappingOf(const Model& m)
{
    return {m.status.memoryAccess, maxColumn(m), maxPage(m)};
}

// The memory cell a controller address (column, page) writes. The panel is mounted so that
// row/column exchange without mirroring shows upright.
size_t cellOf(const Mapping& map, uint16_t column, uint16_t page)
{
    if (map.mad & kColumnOrder)
        column = static_cast<uint16_t>(map.lastColumn - column);
    if (map.mad & kRowOrder)
        page = static_cast<uint16_t>(map.lastPage - page);
    int x, y;
    if (map.mad & kExchange)
    {
        x = column;
        y = page;
    }
    else
    {
        // Portrait addressing: columns run along the panel's short side.
        x = page;
        y = column;
    }
    return static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
}

void writePixel(Model& m, const Mapping& map, uint16_t value)
{
    if (!(map.mad & kBgr))
    {
        // The panel's colour filters are BGR: without the swap red and blue trade places.
        value = static_cast<uint16_t>(((value & 0x1F) << 11) | (value & 0x07E0) | (value >> 11));
    }
    uint16_t& cell = m.memory[cellOf(map, m.column, m.page)];
    if (cell != value)
    {
        cell = value;
        m.changed = true;
    }
    ++m.status.pixelsWritten;
    // Along the column range, then to the next page; past the window's end back to its start.
    if (++m.column > m.ec)
    {
        m.column = m.sc;
        if (++m.page > m.ep)
            m.page = m.sp;
    }
}

// Applies a command whose parameters are complete.
void execute(Model& m, const CommandInfo& c)
{
    const auto* p = m.params.data();
    switch (c.code)
    {
    case 0x2A:
    case 0x2B:
    {
        const uint16_t start = static_cast<uint16_t>(p[0] << 8 | p[1]);
        const uint16_t end = static_cast<uint16_t>(p[2] << 8 | p[3]);
        const uint16_t limit = c.code == 0x2A ? maxColumn(m) : maxPage(m);
        if (start > end || end > limit)
        {
            violation(m, "%s %u..%u outside 0..%u or reversed", c.name, start, end, limit);
            return;
        }
        if (c.code == 0x2A)
        {
            m.sc = start;
            m.ec = end;
            m.columnsSet = true;
        }
        else
        {
            m.sp = start;
            m.ep = end;
            m.pagesSet = true;
        }
        break;
    }
    case 0x36:
        m.status.memoryAccess = p[0];
        break;
    case 0x3A:
        m.status.pixelFormat = p[0];
        break;
    default:
        break;
    }
}

// The command under way ends (a new command, or a reset).
void endCommand(Model& m)
{
    if (m.command && m.command->maxParams != 255 && m.paramCount < m.command->minParams)
        violation(m, "%s cut off after %u of %u parameter bytes", m.command->name, m.paramCount,
                  unsigned(m.command->minParams));
    else if (m.command && m.command->maxParams != 255 && m.paramCount > 0 &&
             m.command->minParams != m.command->maxParams)
        execute(m, *m.command); // a command with a variable count takes what came
    m.command = nullptr;
    m.paramCount = 0;
    m.highByteHeld = false;
    m.ignoringData = false;
    countFrame(m);
}

void onCommand(Model& m, uint8_t code)
{
    endCommand(m);
    const uint64_t now = Sim::nowNs();
    const CommandInfo* c = findCommand(code);
    // A refused command's parameters are refused with it, without a report of their own.
    m.ignoringData = true;
    if (!c)
    {
        violation(m, "unknown command 0x%02X", code);
        return;
    }
    if (now - m.resetAtNs < kResetSettleNs)
    {
        violation(m, "%s %.1f ms after a reset (needs %.1f ms)", c->name, ms(now - m.resetAtNs),
                  ms(kResetSettleNs));
        return;
    }
    if (m.sleepChangeNs && now - m.sleepChangeNs < kSleepSettleNs)
    {
        violation(m, "%s %.1f ms after Sleep In/Out (needs %.1f ms)", c->name, ms(now - m.sleepChangeNs),
                  ms(kSleepSettleNs));
        return;
    }
    m.ignoringData = false;
    m.command = c;
    switch (code)
    {
    case 0x01:
        controllerReset(m);
        m.status.inReset = false;
        m.command = nullptr;
        return;
    case 0x10:
        if (!m.status.asleep)
        {
            if (m.sleepOutSeen && now - m.sleepOutAtNs < kSleepInAfterNs)
            {
                violation(m, "Sleep In %.1f ms after Sleep Out (needs %.1f ms)", ms(now - m.sleepOutAtNs),
                          ms(kSleepInAfterNs));
                return;
            }
            m.status.asleep = true;
            m.sleepInAtNs = now;
            m.sleepChangeNs = now;
        }
        return;
    case 0x11:
        if (m.status.asleep)
        {
            const uint64_t since = m.sleepInAtNs > m.resetAtNs ? m.sleepInAtNs : m.resetAtNs;
            if (now - since < kSleepOutAfterNs)
            {
                violation(m, "Sleep Out %.1f ms after a reset or Sleep In (needs %.1f ms)", ms(now - since),
                          ms(kSleepOutAfterNs));
                return;
            }
            m.status.asleep = false;
            m.sleepOutAtNs = now;
            m.sleepOutSeen = true;
            m.sleepChangeNs = now;
        }
        return;
    case 0x28:
        m.status.displayOn = false;
        return;
    case 0x29:
        m.status.displayOn = true;
        return;
    case 0x2C:
        m.column = m.sc;
        m.page = m.sp;
        [[fallthrough]];
    case 0x3C:
        m.writeRefused = false;
        if (!m.columnsSet || !m.pagesSet)
        {
            violation(m, "%s without a column and page address set since the reset", c->name);
            m.writeRefused = true;
        }
        else if (m.status.pixelFormat != 0x55)
        {
            violation(m, "%s with pixel format 0x%02X (the driver sends 16-bit pixels)", c->name,
                      m.status.pixelFormat);
            m.writeRefused = true;
        }
        return;
    default:
        return;
    }
}

void onData(Model& m, uint8_t byte)
{
    if (m.ignoringData)
        return;
    if (!m.command)
    {
        m.ignoringData = true;
        violation(m, "data without a command that takes it (first byte 0x%02X)", byte);
        return;
    }
    if (m.command->maxParams != 255)
    {
        if (m.paramCount >= m.command->maxParams)
        {
            violation(m, "%s takes %u parameter bytes; more came", m.command->name,
                      unsigned(m.command->maxParams));
            m.ignoringData = true;
            return;
        }
        m.params[m.paramCount++] = byte;
        // A command with a fixed count acts with its last byte, one with a variable count at its end.
        if (m.paramCount == m.command->maxParams && m.command->minParams == m.command->maxParams)
            execute(m, *m.command);
        return;
    }
    // Pixel data of a memory write.
    if (m.writeRefused)
        return;
    if (m.status.asleep)
    {
        violation(m, "%s", "pixel data while the controller sleeps");
        m.writeRefused = true;
        return;
    }
    if (!m.highByteHeld)
    {
        m.highByte = byte;
        m.highByteHeld = true;
        return;
    }
    m.highByteHeld = false;
    writePixel(m, mappingOf(m), static_cast<uint16_t>(m.highByte << 8 | byte));
}

// The pixels of a memory write under way, as many as bytes holds (a byte left over waits for
// its partner). Same as onData byte by byte, without its checks for every byte; the memory
// access control cannot change within them, so it is read once.
void onPixelBytes(Model& m, const uint8_t* bytes, size_t count)
{
    const Mapping map = mappingOf(m);
    size_t i = 0;
    if (m.highByteHeld && count > 0)
    {
        m.highByteHeld = false;
        writePixel(m, map, static_cast<uint16_t>(m.highByte << 8 | bytes[i++]));
    }
    // Along the column range the cell moves by the same step: a run at a time, up to the range's
    // end, where writePixel takes the pointer to the next page.
    const ptrdiff_t step = ((map.mad & kColumnOrder) ? -1 : 1) * ((map.mad & kExchange) ? 1 : kWidth);
    const bool swap = !(map.mad & kBgr);
    while (i + 1 < count)
    {
        const size_t room = m.column < m.ec ? static_cast<size_t>(m.ec - m.column) : 0;
        const size_t run = std::min((count - i) / 2, room);
        ptrdiff_t cell = static_cast<ptrdiff_t>(cellOf(map, m.column, m.page));
        bool changed = false;
        for (size_t k = 0; k < run; ++k, i += 2, cell += step)
        {
            uint16_t value = static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]);
            if (swap)
                value = static_cast<uint16_t>(((value & 0x1F) << 11) | (value & 0x07E0) | (value >> 11));
            uint16_t& stored = m.memory[static_cast<size_t>(cell)];
            changed |= stored != value;
            stored = value;
        }
        m.changed = m.changed || changed;
        m.status.pixelsWritten += run;
        m.column = static_cast<uint16_t>(m.column + run);
        // The last pixel of the column range, or the last one there is.
        if (i + 1 < count)
        {
            writePixel(m, map, static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
            i += 2;
        }
    }
    if (i < count)
    {
        m.highByte = bytes[i];
        m.highByteHeld = true;
    }
}

bool takesPixels(const Model& m)
{
    return m.command && m.command->maxParams == 255 && !m.ignoringData && !m.writeRefused && !m.status.asleep;
}

bool level(const BoardMap::Pin& pin)
{
    return Sim::Gpio::level(pin.port, pin.number);
}

bool readable(unsigned bits, const SPI_InitTypeDef& config)
{
    return bits == 8 && config.FirstBit == SpiFirstBit::Msb && config.CLKPolarity == SPI_POLARITY_LOW &&
           config.CLKPhase == SPI_PHASE_1EDGE;
}

// Frames of one transfer: the lines cannot change within it, so they are looked at once.
void onBytes(unsigned bits, const uint8_t* bytes, size_t count, const SPI_InitTypeDef& config)
{
    Model& m = model();
    if (count == 0 || level(kChipSelect))
        return; // not selected: the bytes are not for it
    if (!level(kReset))
    {
        for (size_t i = 0; i < count; ++i)
            violation(m, "%s", "byte sent while the reset line is low");
        return;
    }
    if (m.status.inReset)
    {
        // The line went high before the model was wired to it.
        m.status.inReset = false;
        m.resetAtNs = Sim::nowNs();
    }
    if (!readable(bits, config))
    {
        for (size_t i = 0; i < count; ++i)
            violation(m, "%s", "frame the controller cannot read (it takes 8 bits, MSB first, clock mode 0)");
        return;
    }
    m.status.bytes += count;
    if (!level(kDataCommand))
    {
        for (size_t i = 0; i < count; ++i)
            onCommand(m, bytes[i]);
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (takesPixels(m))
        {
            onPixelBytes(m, bytes + i, count - i);
            return;
        }
        onData(m, bytes[i]);
    }
}

void onFrame(const Sim::Spi::Frame& f)
{
    const auto byte = static_cast<uint8_t>(f.value);
    onBytes(f.bits, &byte, 1, f.config);
}

void onTransfer(const uint8_t* bytes, size_t count, const SPI_InitTypeDef& config)
{
    onBytes(8, bytes, count, config);
}

void onPin(GpioPort port, unsigned pin, bool high)
{
    Model& m = model();
    const auto is = [&](const BoardMap::Pin& p) { return p.port == port && p.number == pin; };
    if (is(kReset))
    {
        if (!high)
        {
            controllerReset(m);
            m.status.inReset = true;
        }
        else if (m.status.inReset)
        {
            m.status.inReset = false;
            m.resetAtNs = Sim::nowNs();
        }
    }
    else if (is(kChipSelect) && high)
    {
        m.highByteHeld = false; // a byte cut short by deselection is lost
        countFrame(m);
    }
    else if (is(kBacklight))
    {
        m.status.backlight = high;
    }
}

void configureHook()
{
    powerOn();
}

void ensureAttached()
{
    Model& m = model();
    if (m.attached)
        return;
    m.attached = true;
    Sim::Spi::attach(BoardMap::Display::kSpi, onFrame, onTransfer);
    Sim::Gpio::addBoardListener(onPin);
    Sim::addConfigureHook(configureHook);
}

bool visible(const Status& s)
{
    return s.backlight && s.displayOn && !s.asleep && !s.inReset;
}
} // namespace

void attach()
{
    if (!model().attached)
        powerOn();
}

Status status()
{
    Model& m = model();
    countFrame(m);
    Status s = m.status;
    s.backlight = level(kBacklight);
    return s;
}

std::vector<Violation> violations()
{
    const Model& m = model();
    return {m.log.begin(), m.log.end()};
}

std::vector<uint16_t> frameMemory()
{
    Model& m = model();
    countFrame(m);
    return m.memory;
}

std::vector<uint16_t> screen()
{
    if (!visible(status()))
        return std::vector<uint16_t>(kWidth * kHeight, 0);
    return frameMemory();
}

uint16_t pixel(int x, int y)
{
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
        return 0;
    return model().memory[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
}

std::string memoryTag()
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "m%llu", static_cast<unsigned long long>(status().framesDrawn));
    return tag;
}

std::string screenTag()
{
    const Status s = status();
    if (!visible(s))
        return "dark";
    char tag[32];
    std::snprintf(tag, sizeof tag, "s%llu", static_cast<unsigned long long>(s.framesDrawn));
    return tag;
}

void powerOn()
{
    ensureAttached();
    Model& m = model();
    const bool attached = m.attached;
    std::vector<uint16_t> memory = std::move(m.memory);
    m = Model{};
    m.attached = attached;
    // Frame memory holds noise at power-up; the same noise each time, so pictures compare.
    uint32_t seed = 0x9E3779B9u;
    for (uint16_t& cell : memory)
    {
        seed = seed * 1664525u + 1013904223u;
        cell = static_cast<uint16_t>(seed >> 16);
    }
    m.memory = std::move(memory);
    m.status.backlight = level(kBacklight);
    m.resetAtNs = Sim::nowNs();
}
} // namespace Sim::Ili9341
