#include "xbase/memo.h"

#include <algorithm>
#include <vector>

#include "xbase/bytes.h"

namespace xbase {

namespace {
constexpr std::uint32_t kDefaultBlock = 512;
constexpr std::size_t kChunk = 4096;
}  // namespace

std::unique_ptr<MemoStore> MemoStore::open(FileSystem& fs, const std::string& path, MemoKind kind) {
    std::unique_ptr<MemoStore> store(new MemoStore(fs, path, kind));
    store->file_ = fs.open(path, OpenMode::Read);
    if (!store->file_ || !store->readHeader()) return nullptr;
    return store;
}

std::unique_ptr<MemoStore> MemoStore::create(FileSystem& fs, const std::string& path, MemoKind kind) {
    std::unique_ptr<MemoStore> store(new MemoStore(fs, path, kind));
    store->file_ = fs.createTemporary(path, store->temporary_);
    if (!store->file_) return nullptr;
    store->writable_ = true;
    std::vector<std::uint8_t> header(kind == MemoKind::FoxPro ? 512 : kDefaultBlock, 0);
    if (kind == MemoKind::FoxPro) {
        store->blockSize_ = 64;
        store->nextFree_ = 512 / 64;
        putBe32(header.data(), store->nextFree_);
        putBe16(header.data() + 6, store->blockSize_);
    } else {
        store->nextFree_ = 1;
        putLe32(header.data(), 1);
        if (kind == MemoKind::DBase4) putLe16(header.data() + 20, kDefaultBlock);
    }
    if (!store->file_->write(0, header.data(), header.size())) {
        store->discard();
        return nullptr;
    }
    store->size_ = header.size();
    return store;
}

bool MemoStore::readHeader() {
    std::uint8_t header[32];
    if (!file_->size(size_) || size_ < sizeof header || !file_->read(0, header, sizeof header)) return false;
    switch (kind_) {
    case MemoKind::DBase3:
        blockSize_ = kDefaultBlock;
        nextFree_ = le32(header);
        break;
    case MemoKind::DBase4:
        blockSize_ = le16(header + 20);
        // Some writers leave the block size out; dBase's default then applies.
        if (blockSize_ == 0) blockSize_ = kDefaultBlock;
        nextFree_ = le32(header);
        break;
    case MemoKind::FoxPro:
        blockSize_ = be16(header + 6);
        if (blockSize_ == 0) return false;
        nextFree_ = be32(header);
        break;
    }
    return true;
}

bool MemoStore::read(std::uint32_t block, std::string& out) {
    out.clear();
    if (block == 0) return true;
    const std::uint64_t start = static_cast<std::uint64_t>(block) * blockSize_;
    if (start >= size_) return false;
    const std::uint64_t available = size_ - start;

    if (kind_ != MemoKind::DBase3) {
        std::uint8_t head[8];
        if (available < sizeof head || !file_->read(start, head, sizeof head)) return false;
        std::uint64_t length = 0;
        bool counted = true;
        if (kind_ == MemoKind::FoxPro) {
            length = be32(head + 4);
        } else if (head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
            const std::uint32_t stored = le32(head + 4);
            length = stored >= 8 ? stored - 8 : 0;  // the stored length counts the block header
        } else {
            counted = false;  // dBase III style text inside a dBase IV file
        }
        if (counted) {
            // A length past the end of the file is cut to what the file holds.
            length = std::min<std::uint64_t>(length, available - sizeof head);
            out.resize(static_cast<std::size_t>(length));
            return length == 0 || file_->read(start + sizeof head, out.data(), out.size());
        }
    }

    // The text runs to the first 0x1A (dBase III writes two) or the end of file.
    for (std::uint64_t pos = start; pos < size_;) {
        char chunk[kChunk];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - pos));
        if (!file_->read(pos, chunk, n)) return false;
        const char* end = std::find(chunk, chunk + n, '\x1A');
        out.append(chunk, static_cast<std::size_t>(end - chunk));
        if (end != chunk + n) break;
        pos += n;
    }
    return true;
}

bool MemoStore::makeWritable() {
    if (writable_) return true;
    std::string temporary;
    auto copy = fs_.createTemporary(path_, temporary);
    if (!copy) return false;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size_, 64 * 1024)));
    for (std::uint64_t at = 0; at < size_;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size_ - at));
        if (!file_->read(at, chunk.data(), n) || !copy->write(at, chunk.data(), n)) {
            copy->close();
            fs_.remove(temporary);
            return false;
        }
        at += n;
    }
    file_->close();  // the memo file, opened for reading
    file_ = std::move(copy);
    temporary_ = std::move(temporary);
    writable_ = true;
    return true;
}

std::uint32_t MemoStore::append(const std::string& text) {
    if (!makeWritable()) return 0;
    const std::uint64_t endBlock = (size_ + blockSize_ - 1) / blockSize_;
    const std::uint64_t block = std::max<std::uint64_t>(nextFree_, endBlock);
    std::vector<std::uint8_t> data;
    switch (kind_) {
    case MemoKind::DBase3:
        data.assign(text.begin(), text.end());
        data.push_back(0x1A);
        data.push_back(0x1A);
        break;
    case MemoKind::DBase4:
        data.resize(8);
        data[0] = 0xFF, data[1] = 0xFF, data[2] = 0x08, data[3] = 0x00;
        putLe32(data.data() + 4, static_cast<std::uint32_t>(text.size() + 8));
        data.insert(data.end(), text.begin(), text.end());
        break;
    case MemoKind::FoxPro:
        data.resize(8);
        putBe32(data.data(), 1);  // text memo
        putBe32(data.data() + 4, static_cast<std::uint32_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        break;
    }
    const std::uint64_t blocks = (data.size() + blockSize_ - 1) / blockSize_;
    data.resize(static_cast<std::size_t>(blocks * blockSize_), 0);
    const std::uint64_t next = block + blocks;
    if (next > 0xFFFFFFFFu) return 0;
    if (!file_->write(block * blockSize_, data.data(), data.size())) return 0;
    std::uint8_t head[4];
    if (kind_ == MemoKind::FoxPro)
        putBe32(head, static_cast<std::uint32_t>(next));
    else
        putLe32(head, static_cast<std::uint32_t>(next));
    if (!file_->write(0, head, sizeof head)) return 0;
    nextFree_ = static_cast<std::uint32_t>(next);
    size_ = std::max<std::uint64_t>(size_, next * blockSize_);
    return static_cast<std::uint32_t>(block);
}

bool MemoStore::close() {
    if (!file_) return true;
    bool ok = !writable_ || file_->seal(path_);
    ok = file_->close() && ok;
    file_.reset();
    return ok;
}

void MemoStore::discard() {
    if (file_) file_->close();
    file_.reset();
    if (!temporary_.empty()) fs_.remove(temporary_);
    temporary_.clear();
}

}  // namespace xbase
