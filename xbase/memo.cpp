/*
 * Keeps the memo texts of a table in the memo file beside it, in dBase III, dBase IV or FoxPro
 * form. MemoStore::open reads an existing file's header into a MemoFileStore, or returns a
 * MissingMemo whose every memo read and write throws; MemoStore::create writes the header of an
 * empty file into a temporary. A read finds a memo at its block number times the block size and
 * takes either a counted text or the bytes up to an end mark. The first append copies the file
 * into a temporary beside it, and every write goes there; close seals that temporary, written()
 * names it, and discard removes it.
 */
#include "xbase/memo.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <vector>

#include "xbase/bytes.h"
#include "xbase/error.h"
#include "xbase/tablestate.h"

namespace xbase {

namespace {

using namespace memolayout;

// The buffer readToEndMark scans at a time; a longer text is read in several passes.
constexpr std::size_t kChunk = 4096;

// A memo file that is there and read.
class MemoFileStore final : public MemoStore {
public:
    MemoFileStore(FileSystem& fs, std::string path, MemoKind kind, std::string name)
        : fs_(fs), path_(std::move(path)), name_(std::move(name)), kind_(kind) {}

    // Opens the memo file; false when it cannot be, with the system's
    // reason in `why`, or its header makes no sense (`why` empty).
    bool openFile(std::string& why) {
        // errno is zeroed before each step so that a failure the system gave no reason for, such
        // as a header too short, leaves `why` empty.
        errno = 0;
        file_ = fs_.open(path_, OpenMode::Read, why);
        if (!file_) return false;
        errno = 0;
        if (readHeader()) return true;
        why = systemReason();
        return false;
    }
    // Writes the header of an empty file into a temporary; false on failure.
    bool createFile();

    // While a temporary is in use, the open file is that copy and not the memo file at path_, so
    // none is given out.
    File* openedFile() override { return temporary_.empty() ? file_.get() : nullptr; }

    void read(std::uint32_t block, std::string& out) override {
        errno = 0;
        if (!readText(block, out)) {
            // (Empty when the memo file does not hold the block: no reason
            // of the system's.)
            const std::string reason = systemReason();
            out.clear();
            throw Error(name_ + " cannot be read.", reason, path_);
        }
    }
    void checkWritable() const override {}
    // A block number of 0 means failure here; readText reads block 0 as an empty memo.
    std::uint32_t append(const std::string& text) override {
        errno = 0;
        const std::uint32_t block = appendText(text);
        if (block == 0) {
            // (Empty when the file would grow past the blocks it can number.)
            const std::string reason = systemReason();
            throw Error(name_ + " cannot be written.", reason, path_);
        }
        return block;
    }
    bool close() override;
    void discard() override;

    const std::string& path() const override { return path_; }
    const std::string& written() const override { return temporary_; }
    void forgetWritten() override { temporary_.clear(); }

private:
    bool readHeader();
    bool readText(std::uint32_t block, std::string& out);
    // The text of a memo led by a block header; nothing when the block has
    // none (a dBase III text in a dBase IV file).
    std::optional<bool> readCounted(std::uint64_t start, std::string& out);
    bool readToEndMark(std::uint64_t start, std::string& out);
    std::vector<std::uint8_t> stored(const std::string& text) const;
    std::uint32_t appendText(const std::string& text);
    bool makeWritable();

    FileSystem& fs_;
    std::string path_;
    std::string name_;
    std::string temporary_;
    MemoKind kind_;
    std::unique_ptr<File> file_;
    bool writable_ = false;
    std::uint64_t size_ = 0;
    std::uint32_t blockSize_ = kDBaseBlockSize;
    std::uint32_t nextFree_ = 1;
};

// No memo file: every memo read and write fails, with the system's reason
// and the memo file's path where its open or its header's read failed.
class MissingMemo final : public MemoStore {
public:
    MissingMemo(std::string name, std::string reason, std::string file)
        : name_(std::move(name)), reason_(std::move(reason)), file_(std::move(file)) {}

    // The text is cleared before the throw, as MemoFileStore::read does.
    void read(std::uint32_t, std::string& out) override {
        out.clear();
        fail();
    }
    void checkWritable() const override { fail(); }
    std::uint32_t append(const std::string&) override { fail(); }
    bool close() override { return true; }
    void discard() override {}
    // none_ is an empty string kept so that path() and written() can return a reference.
    const std::string& path() const override { return none_; }
    const std::string& written() const override { return none_; }
    void forgetWritten() override {}

private:
    // With an empty reason and file (MemoStore::missing, or a header that made no sense) the error
    // carries only the name.
    [[noreturn]] void fail() const { throw Error(name_ + " cannot be opened.", reason_, file_); }

    std::string name_;
    std::string reason_;
    std::string file_;
    std::string none_;
};

// The temporary is writable from the start, so appends write straight to it without makeWritable's
// copy.
bool MemoFileStore::createFile() {
    file_ = fs_.createTemporary(path_, temporary_);
    if (!file_) return false;
    writable_ = true;
    std::vector<std::uint8_t> header(kNewHeaderSize, 0);
    if (kind_ == MemoKind::FoxPro) {
        blockSize_ = kNewFoxBlockSize;
        // The first free block is the first one past the new header, counted in FoxPro's blocks;
        // FoxPro's numbers are big-endian.
        nextFree_ = static_cast<std::uint32_t>(kNewHeaderSize / kNewFoxBlockSize);
        putBe32(header.data() + kNextFree, nextFree_);
        putBe16(header.data() + kFoxBlockSize, blockSize_);
    } else {
        // dBase numbers are little-endian and the first free block is 1; only dBase IV records its
        // block size.
        blockSize_ = kDBaseBlockSize;
        nextFree_ = 1;
        putLe32(header.data() + kNextFree, nextFree_);
        if (kind_ == MemoKind::DBase4) putLe16(header.data() + kDBase4BlockSize, blockSize_);
    }
    if (!file_->write(0, header.data(), header.size())) {
        // A failed write removes the temporary again.
        discard();
        return false;
    }
    size_ = header.size();
    return true;
}

bool MemoFileStore::readHeader() {
    std::uint8_t header[kHeaderRead];
    // A file shorter than kHeaderRead bytes is no memo file; errno stays zero then, so openFile
    // reports no reason.
    if (!file_->size(size_) || size_ < sizeof header || !file_->read(0, header, sizeof header)) return false;
    switch (kind_) {
    case MemoKind::DBase3:
        blockSize_ = kDBaseBlockSize;
        nextFree_ = le32(header + kNextFree);
        break;
    case MemoKind::DBase4:
        blockSize_ = le16(header + kDBase4BlockSize);
        // Some writers leave the block size out; dBase's default then applies.
        if (blockSize_ == 0) blockSize_ = kDBaseBlockSize;
        nextFree_ = le32(header + kNextFree);
        break;
    case MemoKind::FoxPro:
        blockSize_ = be16(header + kFoxBlockSize);
        // A zero block size is refused, since every block would then start at offset 0 and
        // appendText would divide by it.
        if (blockSize_ == 0) return false;
        nextFree_ = be32(header + kNextFree);
        break;
    }
    return true;
}

bool MemoFileStore::readText(std::uint32_t block, std::string& out) {
    out.clear();
    if (block == 0) return true;
    // Block 3 of 512-byte blocks starts at byte 1536; the product is taken in 64 bits so it cannot
    // overflow.
    const std::uint64_t start = static_cast<std::uint64_t>(block) * blockSize_;
    // A block at or past the end fails with errno zero, so read throws with no reason of the
    // system's.
    if (start >= size_) return false;
    if (kind_ != MemoKind::DBase3)
        if (const std::optional<bool> read = readCounted(start, out)) return *read;
    return readToEndMark(start, out);
}

std::optional<bool> MemoFileStore::readCounted(std::uint64_t start, std::string& out) {
    const std::uint64_t available = size_ - start;
    std::uint8_t head[kBlockHeaderSize];
    if (available < sizeof head || !file_->read(start, head, sizeof head)) return false;
    std::uint64_t length = 0;
    if (kind_ == MemoKind::FoxPro) {
        length = be32(head + kMemoLength);
    } else if (std::equal(std::begin(kDBase4Signature), std::end(kDBase4Signature), head)) {
        const std::uint32_t stored = le32(head + kMemoLength);
        // The stored dBase IV length counts the block header too: the header size plus 12 gives 12
        // text bytes; a value below the header size gives an empty text.
        length = stored >= sizeof head ? stored - sizeof head : 0;
    } else {
        return std::nullopt;  // dBase III style text inside a dBase IV file
    }
    // A length past the end of the file is cut to what the file holds.
    length = std::min<std::uint64_t>(length, available - sizeof head);
    out.resize(static_cast<std::size_t>(length));
    // An empty text needs no read.
    return length == 0 || file_->read(start + sizeof head, out.data(), out.size());
}

bool MemoFileStore::readToEndMark(std::uint64_t start, std::string& out) {
    // The text runs to the first end mark (dBase III writes two) or the end
    // of the file.
    for (std::uint64_t pos = start; pos < size_;) {
        char chunk[kChunk];
        // The last chunk is cut to the bytes left in the file.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - pos));
        if (!file_->read(pos, chunk, n)) return false;
        const char* end = std::find(chunk, chunk + n, static_cast<char>(kEndOfText));
        out.append(chunk, static_cast<std::size_t>(end - chunk));
        // The mark is one byte, so it is never split between chunks; without it the scan goes on
        // to the next chunk.
        if (end != chunk + n) break;
        pos += n;
    }
    return true;
}

// The memo file at path_ is only read; its bytes are copied to a temporary at the same offsets, so
// every block number stays valid.
bool MemoFileStore::makeWritable() {
    if (writable_) return true;
    std::string temporary;
    auto copy = fs_.createTemporary(path_, temporary);
    if (!copy) return false;
    // The copy buffer is at most 64 KiB, smaller for a smaller file.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size_, 64 * 1024)));
    for (std::uint64_t at = 0; at < size_;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size_ - at));
        if (!file_->read(at, chunk.data(), n) || !copy->write(at, chunk.data(), n)) {
            const int error = errno;  // the reason outlasts the cleaning up
            copy->close();
            fs_.remove(temporary);
            errno = error;
            return false;
        }
        at += n;
    }
    // The result of this close is not checked; the copy now holds every byte.
    file_->close();  // the memo file, opened for reading
    file_ = std::move(copy);
    temporary_ = std::move(temporary);
    writable_ = true;
    return true;
}

// The bytes of a memo as the file keeps it, whole blocks.
std::vector<std::uint8_t> MemoFileStore::stored(const std::string& text) const {
    std::vector<std::uint8_t> data;
    switch (kind_) {
    case MemoKind::DBase3:
        data.assign(text.begin(), text.end());
        data.push_back(kEndOfText);
        data.push_back(kEndOfText);
        break;
    case MemoKind::DBase4:
        data.resize(kBlockHeaderSize);
        std::copy(std::begin(kDBase4Signature), std::end(kDBase4Signature), data.begin());
        // The dBase IV length counts the block header too, as readCounted expects when it
        // subtracts it.
        putLe32(data.data() + kMemoLength, static_cast<std::uint32_t>(text.size() + kBlockHeaderSize));
        data.insert(data.end(), text.begin(), text.end());
        break;
    case MemoKind::FoxPro:
        data.resize(kBlockHeaderSize);
        // A FoxPro block starts with a type word, and its length is that of the text alone.
        putBe32(data.data() + kFoxMemoType, kFoxTextMemo);
        putBe32(data.data() + kMemoLength, static_cast<std::uint32_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        break;
    }
    // Rounded up to whole blocks, zero-padded: 700 bytes in 512-byte blocks become 1024.
    const std::uint64_t blocks = (data.size() + blockSize_ - 1) / blockSize_;
    data.resize(static_cast<std::size_t>(blocks * blockSize_), 0);
    return data;
}

std::uint32_t MemoFileStore::appendText(const std::string& text) {
    if (!makeWritable()) return 0;
    const std::uint64_t endBlock = (size_ + blockSize_ - 1) / blockSize_;
    // The memo goes at the later of the header's next free block and the first block past the end
    // of the file, so no block in use is overwritten even when the header's number is behind; a
    // 1000-byte file of 512-byte blocks gives endBlock 2.
    const std::uint64_t block = std::max<std::uint64_t>(nextFree_, endBlock);
    const std::vector<std::uint8_t> data = stored(text);
    const std::uint64_t next = block + data.size() / blockSize_;
    // Block numbers are stored in 32 bits; a file that would grow past them fails with errno zero.
    if (next > 0xFFFFFFFFu) return 0;
    if (!file_->write(block * blockSize_, data.data(), data.size())) return 0;
    std::uint8_t head[4];
    if (kind_ == MemoKind::FoxPro)
        putBe32(head, static_cast<std::uint32_t>(next));
    else
        putLe32(head, static_cast<std::uint32_t>(next));
    // The header's next-free number is written after the text, in the file's byte order.
    if (!file_->write(kNextFree, head, sizeof head)) return 0;
    nextFree_ = static_cast<std::uint32_t>(next);
    // size_ grows over the new blocks so that later reads reach them.
    size_ = std::max<std::uint64_t>(size_, next * blockSize_);
    return static_cast<std::uint32_t>(block);
}

bool MemoFileStore::close() {
    if (!file_) return true;
    // Only a file this store wrote is sealed, with the permissions and owner of the memo file at
    // path_; the close is made even when the seal fails.
    bool ok = !writable_ || file_->seal(path_, Owner::Model);
    ok = file_->close() && ok;
    file_.reset();
    return ok;
}

// Closes without sealing and removes the temporary; the memo file at path_ is left as it was.
void MemoFileStore::discard() {
    if (file_) file_->close();
    file_.reset();
    if (!temporary_.empty()) fs_.remove(temporary_);
    temporary_.clear();
}

}  // namespace

std::unique_ptr<MemoStore> MemoStore::open(FileSystem& fs, const std::string& path, MemoKind kind,
                                           const std::string& name) {
    auto store = std::make_unique<MemoFileStore>(fs, path, kind, name);
    std::string why;
    // A memo file that cannot be opened still gives a store, so the table opens and only memo use
    // fails; the path goes with the error only when the system gave a reason.
    if (!store->openFile(why)) return std::make_unique<MissingMemo>(name, why, why.empty() ? std::string() : path);
    return store;
}

std::unique_ptr<MemoStore> MemoStore::create(FileSystem& fs, const std::string& path, MemoKind kind,
                                             const std::string& name) {
    auto store = std::make_unique<MemoFileStore>(fs, path, kind, name);
    // Unlike open, a failed create gives null, with the reason in errno.
    if (!store->createFile()) return nullptr;
    return store;
}

std::unique_ptr<MemoStore> MemoStore::missing(const std::string& name) {
    // A store with neither a reason nor a file: its errors name only the memo.
    return std::make_unique<MissingMemo>(name, std::string(), std::string());
}

}  // namespace xbase
