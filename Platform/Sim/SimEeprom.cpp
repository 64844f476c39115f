#include "SimEeprom.h"

#include "SimBoard.h"
#include "SimI2c.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace
{
struct Chip
{
    std::array<uint8_t, Sim::Eeprom::kSize> cells{};
    std::optional<std::string> loadedFrom; // state folder the cells belong to
    bool present = true;
    int failCount = 0;
    int failAfter = 0;
    uint64_t writeCycleNs = 5'000'000;
    uint64_t busyFromNs = 0; // write cycle start; the clock starts again at a board reset
    uint64_t busyUntilNs = 0;
    uint16_t pointer = 0; // the chip's internal address counter
    std::vector<Sim::Eeprom::WriteRecord> log;
};

Chip& chip()
{
    static Chip c = []
    {
        Chip x;
        x.cells.fill(0xFF);
        return x;
    }();
    return c;
}

std::filesystem::path fileOf(const std::string& dir)
{
    return std::filesystem::path(dir) / "eeprom.bin";
}

// The cells follow the state folder of the board: a different folder is another board.
Chip& current()
{
    Chip& c = chip();
    const std::string& dir = Sim::config().stateDir;
    if (c.loadedFrom && *c.loadedFrom == dir)
        return c;
    c.loadedFrom = dir;
    c.cells.fill(0xFF);
    if (!dir.empty())
    {
        std::ifstream in(fileOf(dir), std::ios::binary);
        if (in)
            in.read(reinterpret_cast<char*>(c.cells.data()), c.cells.size());
    }
    return c;
}

void persist(const Chip& c)
{
    if (!c.loadedFrom || c.loadedFrom->empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(*c.loadedFrom, ec);
    const auto file = fileOf(*c.loadedFrom);
    const auto tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(c.cells.data()), c.cells.size());
    }
    std::filesystem::rename(tmp, file, ec);
}

bool isBusy(const Chip& c)
{
    const uint64_t now = Sim::nowNs();
    return now >= c.busyFromNs && now < c.busyUntilNs;
}

bool acknowledges()
{
    Chip& c = current();
    return c.present && !isBusy(c);
}

// A data transaction refused by the fault setting (address probes are not counted).
bool refused(Chip& c)
{
    if (c.failCount == 0)
        return false;
    if (c.failAfter > 0)
    {
        --c.failAfter;
        return false;
    }
    if (c.failCount > 0)
        --c.failCount;
    return true;
}

uint16_t wordAddress(uint8_t hi, uint8_t lo)
{
    return static_cast<uint16_t>(((hi << 8) | lo) & (Sim::Eeprom::kSize - 1));
}

bool busWrite(const std::vector<uint8_t>& bytes)
{
    Chip& c = current();
    if (refused(c))
        return false;
    if (bytes.size() < 2)
    {
        // Only part of the word address: the chip keeps its pointer as it was.
        return true;
    }
    const uint16_t start = wordAddress(bytes[0], bytes[1]);
    const size_t n = bytes.size() - 2;
    if (n == 0)
    {
        c.pointer = start; // a "dummy write" that sets the address counter
        return true;
    }
    // The page buffer: the low six address bits count up and wrap inside the page.
    const uint16_t page = static_cast<uint16_t>(start & ~(Sim::Eeprom::kPageSize - 1));
    unsigned offset = start & (Sim::Eeprom::kPageSize - 1);
    for (size_t i = 0; i < n; ++i)
    {
        c.cells[page + offset] = bytes[2 + i];
        offset = (offset + 1) & (Sim::Eeprom::kPageSize - 1);
    }
    c.pointer = static_cast<uint16_t>(page + offset);
    c.busyFromNs = Sim::nowNs();
    c.busyUntilNs = c.busyFromNs + c.writeCycleNs;
    c.log.push_back({start, n, Sim::nowNs()});
    persist(c);
    return true;
}

bool busRead(const std::vector<uint8_t>& pointer, uint8_t* out, size_t n)
{
    Chip& c = current();
    if (refused(c))
        return false;
    if (pointer.size() == 2)
        c.pointer = wordAddress(pointer[0], pointer[1]);
    else if (!pointer.empty())
        return false; // half a word address, then a repeated start: the chip does not answer
    // Sequential read rolls over at the end of the memory.
    for (size_t i = 0; i < n; ++i)
    {
        out[i] = c.cells[c.pointer];
        c.pointer = static_cast<uint16_t>((c.pointer + 1) & (Sim::Eeprom::kSize - 1));
    }
    return true;
}
} // namespace

namespace Sim::Eeprom
{
void reset()
{
    Chip& c = chip();
    c.cells.fill(0xFF);
    c.loadedFrom.reset();
    c.present = true;
    c.failCount = 0;
    c.failAfter = 0;
    c.writeCycleNs = 5'000'000;
    c.busyFromNs = 0;
    c.busyUntilNs = 0;
    c.pointer = 0;
    c.log.clear();
}

void setPresent(bool present)
{
    chip().present = present;
}
void failTransfers(int count, int after)
{
    chip().failCount = count;
    chip().failAfter = after;
}
void setWriteCycleNs(uint64_t ns)
{
    chip().writeCycleNs = ns;
}

std::vector<uint8_t> read(size_t address, size_t length)
{
    Chip& c = current();
    std::vector<uint8_t> out;
    for (size_t i = 0; i < length && address + i < kSize; ++i)
        out.push_back(c.cells[address + i]);
    return out;
}

void poke(size_t address, const std::vector<uint8_t>& bytes)
{
    Chip& c = current();
    for (size_t i = 0; i < bytes.size() && address + i < kSize; ++i)
        c.cells[address + i] = bytes[i];
    persist(c);
}

bool busy()
{
    return isBusy(chip());
}

const std::vector<WriteRecord>& writeLog()
{
    return chip().log;
}
void clearWriteLog()
{
    chip().log.clear();
}

void attachToBus()
{
    Sim::I2c::attach(Peripheral::I2C1, kAddress8, {acknowledges, busWrite, busRead});
}
} // namespace Sim::Eeprom
