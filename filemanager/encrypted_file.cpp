// Encrypted file streams: CBC chaining, the held-back block and the output
// buffer of the writer, the ciphertext-stealing tail of the reader.

#include "filemanager/encrypted_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keyglyph/aes/aes_cbc.h"
#include "platform/sys/random.h"

namespace {

constexpr int kBlock = static_cast<int>(tvo::kBlockSize);
constexpr int kBuffer = static_cast<int>(tvo::kBufferSize);

void PutLe(unsigned char* p, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t GetLe(const unsigned char* p, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

void ClearContext(AesContext* ctx) {
  platform::WipeSecret(ctx, sizeof *ctx);  // mode 0: no direction is set up
}

bool CipherUsable(const AesContext& ctx, std::uint32_t mode) {
  return ctx.mode == mode && (ctx.rounds == 10 || ctx.rounds == 12 || ctx.rounds == 14);
}

}  // namespace

// ---------------------------------------------------------------------------
// Stream header and name

void EncodeStreamHeader(const EncryptedFileHeader& header, std::uint32_t nameLength,
                        unsigned char out[tvo::kHeaderSize]) {
  out[tvo::kMagicOffset] = static_cast<unsigned char>(tvo::kMagic0);
  out[tvo::kMagicOffset + 1] = static_cast<unsigned char>(tvo::kMagic1);
  out[tvo::kTerminatorOffset] = 0;
  PutLe(out + tvo::kSizeOffset, header.size, tvo::kSizeFieldSize);
  PutLe(out + tvo::kTimeOffset, static_cast<std::uint64_t>(header.modificationTime),
        tvo::kTimeFieldSize);
  out[tvo::kAttributesOffset] = header.attributes;
  PutLe(out + tvo::kNameLengthOffset, nameLength, tvo::kNameLengthFieldSize);
}

bool DecodeStreamHeader(const unsigned char* in, std::size_t n, EncryptedFileHeader* header,
                        std::uint32_t* nameLength) {
  if (in == nullptr || n < tvo::kHeaderSize) return false;
  if (in[tvo::kMagicOffset] != static_cast<unsigned char>(tvo::kMagic0) ||
      in[tvo::kMagicOffset + 1] != static_cast<unsigned char>(tvo::kMagic1) ||
      in[tvo::kTerminatorOffset] != 0) {
    return false;
  }
  if (header != nullptr) {
    header->magic[0] = tvo::kMagic0;
    header->magic[1] = tvo::kMagic1;
    header->terminator = 0;
    header->size = GetLe(in + tvo::kSizeOffset, tvo::kSizeFieldSize);
    header->modificationTime =
        static_cast<std::int64_t>(GetLe(in + tvo::kTimeOffset, tvo::kTimeFieldSize));
    header->attributes = in[tvo::kAttributesOffset];
  }
  if (nameLength != nullptr) {
    *nameLength =
        static_cast<std::uint32_t>(GetLe(in + tvo::kNameLengthOffset, tvo::kNameLengthFieldSize));
  }
  return true;
}

std::vector<unsigned char> EncodeStreamName(const std::u16string& name) {
  std::vector<unsigned char> out;
  out.reserve(name.size() * tvo::kNameUnitSize + tvo::kNameTerminatorSize);
  for (char16_t unit : name) {
    out.push_back(static_cast<unsigned char>(unit & 0xff));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
  out.insert(out.end(), tvo::kNameTerminatorSize, 0);
  return out;
}

std::u16string DecodeStreamName(const unsigned char* in, std::size_t n) {
  std::u16string name;
  if (in == nullptr) return name;
  for (std::size_t i = 0; i + 1 < n; i += tvo::kNameUnitSize) {
    const char16_t unit = static_cast<char16_t>(in[i] | (in[i + 1] << 8));
    if (unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

bool BuildStreamPrefix(std::uint64_t size, std::int64_t modificationTime, std::uint8_t attributes,
                       const std::u16string& name, std::vector<unsigned char>* out) {
  if (out == nullptr) return false;
  out->clear();
  constexpr std::uint64_t kMaxNameLength = 0xffffffffu;
  const std::uint64_t nameLength =
      std::uint64_t{name.size()} * tvo::kNameUnitSize + tvo::kNameTerminatorSize;
  if (nameLength > kMaxNameLength) return false;
  EncryptedFileHeader header{{tvo::kMagic0, tvo::kMagic1}, 0, size, modificationTime, attributes};
  out->resize(tvo::kHeaderSize);
  EncodeStreamHeader(header, static_cast<std::uint32_t>(nameLength), out->data());
  const std::vector<unsigned char> field = EncodeStreamName(name);
  out->insert(out->end(), field.begin(), field.end());
  return true;
}

bool StreamLengthFits(std::uint64_t fileLength, std::uint64_t nameLength, std::uint64_t size) {
  if (fileLength < tvo::kIvSize) return false;
  const std::uint64_t streamBytes = fileLength - tvo::kIvSize;
  // Checked so that no sum below can wrap.
  if (nameLength > streamBytes || size > streamBytes) return false;
  const std::uint64_t stream = tvo::kHeaderSize + nameLength + size;
  const std::uint64_t tail = stream % tvo::kBlockSize;
  const std::uint64_t filled = tail == 0 ? stream : stream + (tvo::kBlockSize - tail);
  return streamBytes == filled || (tail != 0 && streamBytes == stream);
}

bool FillRandom(unsigned char* buffer, int length) {
  if (length <= 0) return true;
  if (buffer == nullptr) return false;
  return platform::OsRandomBytes(buffer, static_cast<std::size_t>(length));
}

// ---------------------------------------------------------------------------
// FileStream

bool FileStream::Write(const void* data, std::size_t n, platform::FileError* error) {
  if (file_ == nullptr) {
    if (error) *error = platform::FileError{platform::FileError::Op::Write, "", EBADF};
    return false;
  }
  if (file_->Write(data, n)) return true;
  if (error) *error = file_->error();
  return false;
}

long long FileStream::Read(void* data, std::size_t n) {
  return file_ == nullptr ? -1 : file_->Read(data, n);
}

long long FileStream::Length() { return file_ == nullptr ? -1 : file_->Length(); }

// ---------------------------------------------------------------------------
// CEncryptWriter

CEncryptWriter::CEncryptWriter()
    : m_buffer(new unsigned char[tvo::kBufferSize + tvo::kBlockSize]) {
  Init();
}

CEncryptWriter::~CEncryptWriter() { Clear(); }

void CEncryptWriter::Clear() {
  ClearContext(&m_cipher);
  m_sink = nullptr;
  m_fileSink.Reset(nullptr);
  platform::WipeSecret(m_block, sizeof m_block);
  std::memset(m_chain, 0, sizeof m_chain);
  std::memset(m_pending, 0, sizeof m_pending);
  m_fill = 0;
  m_buffered = 0;
  m_ivReady = false;
}

void CEncryptWriter::Init() {
  Clear();
  m_ivReady = FillRandom(m_chain, kBlock);
  std::memcpy(m_pending, m_chain, sizeof m_pending);
}

void CEncryptWriter::InitWithIv(const unsigned char iv[tvo::kIvSize]) {
  Clear();
  if (iv == nullptr) return;
  std::memcpy(m_chain, iv, sizeof m_chain);
  std::memcpy(m_pending, m_chain, sizeof m_pending);
  m_ivReady = true;
}

void CEncryptWriter::SetFile(platform::File* file) {
  m_fileSink.Reset(file);
  m_sink = file != nullptr ? &m_fileSink : nullptr;
}

void CEncryptWriter::SetSink(EncryptSink* sink) { m_sink = sink; }

int CEncryptWriter::SetKey(const unsigned char* key, int keyLength) {
  return AesEncryptKey(key, keyLength, &m_cipher);
}

bool CEncryptWriter::Ready() const { return m_ivReady && CipherUsable(m_cipher, AES_MODE_ENCRYPT); }

bool CEncryptWriter::WriteToSink(const unsigned char* data, std::size_t n) {
  if (m_sink == nullptr) return true;  // no sink: the data is dropped
  platform::FileError error;
  if (m_sink->Write(data, n, &error)) return true;
  if (!error) error.op = platform::FileError::Op::Write;
  platform::ReportFileError(error);
  return false;
}

// Writes the full output buffer; it is empty afterwards whether or not the
// write succeeded.
bool CEncryptWriter::FlushFullBuffer() {
  const bool ok = WriteToSink(m_buffer.get(), tvo::kBufferSize);
  m_buffered = 0;
  return ok;
}

int CEncryptWriter::QueueBlock(const unsigned char* block, int length) {
  if (length != kBlock || block == nullptr) return 0;
  std::memcpy(m_buffer.get() + m_buffered, m_pending, tvo::kBlockSize);
  std::memmove(m_pending, block, tvo::kBlockSize);
  m_buffered += kBlock;
  if (m_buffered < kBuffer) return 0;
  return FlushFullBuffer() ? 0 : -1;
}

// Chains the full current block into the ciphertext and queues it.
int CEncryptWriter::EncryptCurrentBlock() {
  for (int i = 0; i < kBlock; ++i) m_block[i] ^= m_chain[i];
  const int ok = AesEncryptBlock(m_block, m_chain, &m_cipher);
  platform::WipeSecret(m_block, sizeof m_block);
  m_fill = 0;
  if (!ok) return -1;
  return QueueBlock(m_chain, kBlock);
}

// Whole blocks straight from the caller's data: the same bytes as queuing them
// one by one. The held-back block goes to the end of the buffered output, the new
// ciphertext right behind it, and the last new block becomes the held-back one
// (it lies in the spare block past the counted bytes, and is copied out).
void CEncryptWriter::WriteWholeBlocks(const unsigned char* data, std::size_t blocks,
                                      bool* failed) {
  unsigned char* at = m_buffer.get() + m_buffered;
  std::memcpy(at, m_pending, tvo::kBlockSize);
  if (!AesCbcEncryptBlocks(&m_cipher, m_chain, data, at + tvo::kBlockSize, blocks)) {
    *failed = true;
    return;
  }
  std::memcpy(m_pending, m_chain, tvo::kBlockSize);
  m_buffered += static_cast<int>(blocks * tvo::kBlockSize);
  if (m_buffered == kBuffer && !FlushFullBuffer()) *failed = true;
}

int CEncryptWriter::Write(const void* data, int length) {
  if (length <= 0) return 0;
  if (data == nullptr || !Ready()) return -1;
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t left = static_cast<std::size_t>(length);
  while (left > 0) {
    if (m_fill == 0 && left >= tvo::kBlockSize) {
      const std::size_t room = (tvo::kBufferSize - static_cast<std::size_t>(m_buffered)) /
                               tvo::kBlockSize;
      const std::size_t blocks = std::min(left / tvo::kBlockSize, room);
      bool failed = false;
      WriteWholeBlocks(p, blocks, &failed);
      if (failed) return -1;
      p += blocks * tvo::kBlockSize;
      left -= blocks * tvo::kBlockSize;
      continue;
    }
    const std::size_t n = std::min(left, tvo::kBlockSize - static_cast<std::size_t>(m_fill));
    std::memcpy(m_block + m_fill, p, n);
    m_fill += static_cast<int>(n);
    p += n;
    left -= n;
    if (m_fill == kBlock && EncryptCurrentBlock() != 0) return -1;
  }
  return 0;
}

int CEncryptWriter::Finish() {
  if (!Ready()) return -1;
  if (m_buffered > 0) {
    const bool ok = WriteToSink(m_buffer.get(), static_cast<std::size_t>(m_buffered));
    m_buffered = 0;
    if (!ok) return -1;
  }
  if (!WriteToSink(m_pending, tvo::kBlockSize)) return -1;
  if (m_fill != 0) {
    std::memset(m_block + m_fill, 0, tvo::kBlockSize - static_cast<std::size_t>(m_fill));
    for (int i = 0; i < kBlock; ++i) m_block[i] ^= m_chain[i];
    const int ok = AesEncryptBlock(m_block, m_chain, &m_cipher);
    platform::WipeSecret(m_block, sizeof m_block);
    if (!ok || !WriteToSink(m_chain, tvo::kBlockSize)) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// CDecryptReader

CDecryptReader::CDecryptReader() { Clear(); }

CDecryptReader::~CDecryptReader() { Clear(); }

void CDecryptReader::Clear() {
  ClearContext(&m_cipher);
  m_source = nullptr;
  m_fileSource.Reset(nullptr);
  m_remaining = 0;
  std::memset(m_blockA, 0, sizeof m_blockA);
  std::memset(m_blockB, 0, sizeof m_blockB);
  m_previousIsA = true;
  platform::WipeSecret(m_work, sizeof m_work);
  platform::WipeSecret(m_output, sizeof m_output);
  m_readPos = 0;
  m_available = 0;
}

bool CDecryptReader::Attach(platform::File* file) {
  Clear();
  if (file == nullptr) return false;
  m_fileSource.Reset(file);
  return Start(&m_fileSource);
}

bool CDecryptReader::Attach(DecryptSource* source) {
  Clear();
  return Start(source);
}

bool CDecryptReader::Start(DecryptSource* source) {
  if (source == nullptr) return false;
  m_source = source;
  const long long length = source->Length();
  if (length < 0) return false;
  m_remaining = static_cast<std::uint64_t>(length);
  return ReadExactly(m_blockA, tvo::kIvSize);  // A holds the chaining block
}

int CDecryptReader::SetKey(const unsigned char* key, int keyLength) {
  return AesDecryptKey(key, keyLength, &m_cipher);
}

// Reads n bytes of the remaining ones. A failed or short read ends the stream.
bool CDecryptReader::ReadExactly(unsigned char* data, std::size_t n) {
  if (m_source == nullptr || m_remaining < n) {
    m_remaining = 0;
    return false;
  }
  const long long got = m_source->Read(data, n);
  if (got < 0 || static_cast<std::size_t>(got) != n) {
    m_remaining = 0;
    return false;
  }
  m_remaining -= n;
  return true;
}

int CDecryptReader::NextBlock() {
  if (m_remaining == 0) return 0;
  unsigned char* previous = Previous();
  unsigned char* receiving = Receiving();
  if (!ReadExactly(receiving, tvo::kBlockSize)) return 0;
  if (!AesDecryptBlock(receiving, m_work, &m_cipher)) {
    m_remaining = 0;
    return 0;
  }
  int yield = kBlock;
  if (m_remaining > 0 && m_remaining < tvo::kBlockSize) {
    // CBC-CS3 tail: the block just decrypted is the last full one, E(C[n-1] ^ P[n]),
    // and the r bytes after it are the head of C[n-1]. Its remaining bytes come
    // from the decrypted block, whose P[n] part there is zero padding.
    const std::size_t r = static_cast<std::size_t>(m_remaining);
    if (!ReadExactly(receiving, r)) return 0;
    std::memcpy(receiving + r, m_work + r, tvo::kBlockSize - r);
    for (std::size_t i = 0; i < r; ++i) {
      m_work[tvo::kBlockSize + i] = static_cast<unsigned char>(m_work[i] ^ receiving[i]);
    }
    if (!AesDecryptBlock(receiving, m_work, &m_cipher)) {
      m_remaining = 0;
      return 0;
    }
    yield += static_cast<int>(r);
    m_remaining = 0;
  }
  for (int i = 0; i < kBlock; ++i) m_work[i] ^= previous[i];
  std::memcpy(m_output, m_work, static_cast<std::size_t>(yield));
  platform::WipeSecret(m_work, sizeof m_work);
  m_previousIsA = !m_previousIsA;
  m_readPos = 0;
  m_available = yield;
  return yield;
}

// Whole blocks straight into the caller's buffer, decrypted in place there. The
// last full block is left to NextBlock when a stolen tail follows it. Returns the
// bytes delivered (a multiple of 16), 0 when this path does not apply or failed.
int CDecryptReader::ReadWholeBlocks(unsigned char* out, int length) {
  std::uint64_t blocks = std::min<std::uint64_t>(static_cast<std::uint64_t>(length) / tvo::kBlockSize,
                                                 m_remaining / tvo::kBlockSize);
  if (m_remaining % tvo::kBlockSize != 0 && blocks == m_remaining / tvo::kBlockSize) --blocks;
  if (blocks == 0 || m_source == nullptr) return 0;
  const std::size_t want = static_cast<std::size_t>(blocks) * tvo::kBlockSize;
  const long long got = m_source->Read(out, want);
  if (got < 0) {
    m_remaining = 0;
    return 0;
  }
  if (static_cast<std::size_t>(got) < want) {
    blocks = static_cast<std::uint64_t>(got) / tvo::kBlockSize;  // the stream ends here
    m_remaining = 0;
  } else {
    m_remaining -= want;
  }
  if (blocks == 0) return 0;
  if (!AesCbcDecryptBlocks(&m_cipher, Previous(), out, out, static_cast<std::size_t>(blocks))) {
    m_remaining = 0;
    return 0;
  }
  return static_cast<int>(blocks * tvo::kBlockSize);
}

int CDecryptReader::Read(void* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  int delivered = 0;
  while (length > 0) {
    if (m_available == 0) {
      if (length >= kBlock) {
        const int n = ReadWholeBlocks(out, length);
        if (n > 0) {
          out += n;
          length -= n;
          delivered += n;
          continue;
        }
      }
      if (NextBlock() == 0) break;
    }
    const int n = std::min(length, m_available);
    std::memcpy(out, m_output + m_readPos, static_cast<std::size_t>(n));
    out += n;
    length -= n;
    delivered += n;
    m_readPos += n;
    m_available -= n;
    if (m_available == 0) platform::WipeSecret(m_output, sizeof m_output);
  }
  return delivered;
}

// ---------------------------------------------------------------------------

bool ReadEncryptedHeader(const std::string& path, const unsigned char* key,
                         EncryptedFileHeader* header) {
  if (key == nullptr) return false;
  platform::File file;
  if (!platform::OpenRegularFileForReading(path, &file)) return false;
  CDecryptReader reader;
  if (!reader.Attach(&file) || !reader.SetKey(key, static_cast<int>(tvo::kKeySize))) return false;
  unsigned char plain[tvo::kHeaderSize] = {};
  const int got = reader.Read(plain, static_cast<int>(tvo::kHeaderSize));
  file.Close();
  EncryptedFileHeader parsed{};
  const bool ok = got == static_cast<int>(tvo::kHeaderSize) &&
                  DecodeStreamHeader(plain, sizeof plain, &parsed, nullptr);
  platform::WipeSecret(plain, sizeof plain);
  if (ok && header != nullptr) *header = parsed;
  return ok;
}
