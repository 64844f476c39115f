// Replies leave the USBTMC FIFO as DEV_DEP_MSG_IN transfers cut to the host's TransferSize.
#include "FirmwareTest.h"

#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/TransmitFifoUsbtmc.h"

#include <string>
#include <vector>

namespace
{
UsbtmcBulkInHeader request(uint32_t transferSize, uint8_t tag = 7, uint8_t attributes = 0,
                           uint8_t termChar = 0)
{
    UsbtmcBulkInHeader h{};
    h.MsgID = Usbtmc::REQUEST_DEV_DEP_MSG_IN;
    h.bTag = tag;
    h.bTagInverse = static_cast<uint8_t>(~tag);
    h.TransferSize = transferSize;
    h.bmTransferAttributes = attributes;
    h.TermChar = termChar;
    return h;
}

struct Transfer
{
    uint32_t total;
    uint32_t transferSize;
    bool eom;
    std::string payload;
};

// Sends the FIFO's reply in transfers, one per request of the given size.
std::vector<Transfer> drain(TransmitFifoUsbtmc& fifo, uint32_t requestSize)
{
    std::vector<Transfer> out;
    while (fifo.unsentBytes() && out.size() < 100)
    {
        const auto r = request(requestSize);
        const uint32_t total = fifo.PatchBulkHeader(&r);
        const uint8_t* t = fifo.pop(total);
        const uint32_t size = t[4] | t[5] << 8 | t[6] << 16 | uint32_t(t[7]) << 24;
        EXPECT_EQ(t[0], 2);
        EXPECT_EQ(t[1], 7);
        EXPECT_EQ(t[2], static_cast<uint8_t>(~7));
        out.push_back(
            {total, size, (t[8] & 1) != 0, std::string(reinterpret_cast<const char*>(t) + 12, size)});
    }
    return out;
}

class TransmitFifoUsbtmcTest : public FirmwareTest
{
protected:
    void push(std::string s) { fifo.Push(reinterpret_cast<uint8_t*>(s.data()), uint32_t(s.size())); }
    TransmitFifoUsbtmc fifo;
};
} // namespace

TEST_F(TransmitFifoUsbtmcTest, ReplyIsCutIntoTransfersOfTheRequestedSize)
{
    struct Case
    {
        size_t reply;
        uint32_t requestSize;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        {20, 1024, {20}},       {100, 40, {40, 40, 20}},
        {52, 1024, {40, 12}},   // 52 + 12 = 64: no transfer ends on a packet boundary
        {116, 1024, {104, 12}}, // 128
        {3988, 65535, {3988}},  // the largest reply, request over the limit
        {64, 52, {40, 24}},     // a requested size that would make 64 itself
    };
    for (const Case& c : cases)
    {
        std::string reply;
        for (size_t i = 0; i < c.reply; ++i)
            reply.push_back(static_cast<char>('A' + i % 26));
        SCOPED_TRACE(c.reply);
        push(reply);
        const auto transfers = drain(fifo, c.requestSize);
        std::vector<uint32_t> sizes;
        std::string joined;
        for (size_t i = 0; i < transfers.size(); ++i)
        {
            sizes.push_back(transfers[i].transferSize);
            joined += transfers[i].payload;
            EXPECT_EQ(transfers[i].total, transfers[i].transferSize + 12);
            EXPECT_NE(transfers[i].total % 64, 0u);
            EXPECT_EQ(transfers[i].eom, i + 1 == transfers.size()) << c.reply << " " << i;
        }
        EXPECT_EQ(sizes, c.sizes) << c.reply << "/" << c.requestSize;
        EXPECT_EQ(joined, reply);
        EXPECT_EQ(fifo.writeIndex, 0u);
    }
}

TEST_F(TransmitFifoUsbtmcTest, MessageAvailableFollowsTheFifoAndTermCharIsReported)
{
    push("1.5\n");
    EXPECT_TRUE(ScpiStatus::Stb.value & (1u << ScpiStatus::StbMessageAvailable));
    const auto r = request(1024, 3, Usbtmc::kTermCharEnabled, '\n');
    const uint32_t total = fifo.PatchBulkHeader(&r);
    const uint8_t* t = fifo.pop(total);
    EXPECT_EQ(t[8], 0x03); // EOM and ends with the TermChar
    EXPECT_FALSE(ScpiStatus::Stb.value & (1u << ScpiStatus::StbMessageAvailable));
}
