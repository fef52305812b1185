// A command object that records every command block and answers from a script.
#pragma once
#include "app/engine/dock/vendorcdb.h"
#include "disk/device/scsi.h"

#include <array>
#include <cstring>
#include <vector>

class FakeScsi : public clScsi {
public:
    using Block = std::array<uint8_t, kVendorCdbLength>;

    std::vector<Block> sent;       // every block, in order
    int failAt = -1;               // 0-based number of the command that fails
    std::vector<uint8_t> reply;    // data-in answer (copied up to the asked count)
    long long reportedCount = -1;  // count reported back; -1: the bytes copied
    int *deleted = nullptr;        // incremented by the destructor

    ~FakeScsi() override
    {
        if (deleted)
            ++*deleted;
    }

    bool ExecNoData(const uint8_t *cdb, uint8_t cdbLength) override { return Record(cdb, cdbLength); }

    bool ExecDataIn(const uint8_t *cdb, uint8_t cdbLength, void *buffer, uint32_t &count) override
    {
        if (!Record(cdb, cdbLength))
            return false;
        uint32_t n = count < reply.size() ? count : uint32_t(reply.size());
        std::memcpy(buffer, reply.data(), n);
        count = reportedCount >= 0 ? uint32_t(reportedCount) : n;
        return true;
    }

    // Opcode (byte 2) of every block sent.
    std::vector<int> Opcodes() const
    {
        std::vector<int> ops;
        for (const Block &b : sent)
            ops.push_back(b[2]);
        return ops;
    }

private:
    bool Record(const uint8_t *cdb, uint8_t cdbLength)
    {
        Block b{};
        std::memcpy(b.data(), cdb, cdbLength < b.size() ? cdbLength : b.size());
        sent.push_back(b);
        return int(sent.size()) - 1 != failAt;
    }
};
