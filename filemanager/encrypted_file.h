// The encrypted file (".tvo") and its streams.
//
// An encrypted file is a 16-byte initialisation vector followed by the plaintext
// stream, AES-256-CBC under the FileKey with the initialisation vector as the
// first chaining block. The plaintext stream is a 24-byte header (magic "TV",
// terminator 0, content size, modification time, attribute byte, name length),
// the file's name in UTF-16LE with a NUL character, the content, and zero fill up
// to the next multiple of 16. The header is not block-aligned: everything is one
// continuous CBC stream. There is no key check value and no authentication; the
// magic is the only test of the key.
//
// CEncryptWriter and CDecryptReader stream whole files through fixed buffers;
// ReadEncryptedHeader tells whether a file reads as an encrypted file under a
// key. Everything here is for one thread at a time (the user-interface thread);
// a writer or reader serves one file at a time. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keyglyph/aes/aes.h"
#include "platform/sys/file.h"

// Constants of the format, shared by the reader, the writer and the code that
// assembles and takes apart the plaintext stream.
namespace tvo {

inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kIvSize = kBlockSize;
inline constexpr std::size_t kKeySize = 32;  // AES-256

inline constexpr char kMagic0 = 'T';
inline constexpr char kMagic1 = 'V';

// Header fields, in stream order, all little-endian and unaligned.
inline constexpr std::size_t kMagicSize = 2;
inline constexpr std::size_t kTerminatorSize = 1;
inline constexpr std::size_t kSizeFieldSize = 8;        // unsigned content size
inline constexpr std::size_t kTimeFieldSize = 8;        // signed seconds since 1970 UTC
inline constexpr std::size_t kAttributesFieldSize = 1;  // attribute byte
inline constexpr std::size_t kNameLengthFieldSize = 4;  // bytes of the name field

inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kTerminatorOffset = kMagicOffset + kMagicSize;
inline constexpr std::size_t kSizeOffset = kTerminatorOffset + kTerminatorSize;
inline constexpr std::size_t kTimeOffset = kSizeOffset + kSizeFieldSize;
inline constexpr std::size_t kAttributesOffset = kTimeOffset + kTimeFieldSize;
inline constexpr std::size_t kNameLengthOffset = kAttributesOffset + kAttributesFieldSize;
inline constexpr std::size_t kHeaderSize = kNameLengthOffset + kNameLengthFieldSize;
static_assert(kHeaderSize == 24);

// A file shorter than this cannot hold a readable header.
inline constexpr std::size_t kMinHeaderFileSize = kIvSize + kHeaderSize;

// Name field: UTF-16LE code units and one NUL character.
inline constexpr std::size_t kNameUnitSize = 2;
inline constexpr std::size_t kNameTerminatorSize = kNameUnitSize;

// The writer's output buffer, and the chunk size of the callers' loops.
inline constexpr std::size_t kBufferSize = 102400;
inline constexpr std::size_t kChunkSize = 102400;
static_assert(kBufferSize % kBlockSize == 0);

inline constexpr const char* kExtension = ".tvo";

}  // namespace tvo

// The first 24 plaintext bytes, as ReadEncryptedHeader returns them (without the
// name length, which only the full decryption reads).
struct EncryptedFileHeader {
  char magic[2];
  std::uint8_t terminator;
  std::uint64_t size;
  std::int64_t modificationTime;
  std::uint8_t attributes;
};

// Writes the 24-byte stream header: magic "TV", terminator 0, then the size,
// time and attributes of `header` (its magic and terminator are not used) and
// nameLength.
void EncodeStreamHeader(const EncryptedFileHeader& header, std::uint32_t nameLength,
                        unsigned char out[tvo::kHeaderSize]);

// Parses a stream header from n bytes. Returns false when n < 24 or the magic or
// terminator is wrong; otherwise fills *header and *nameLength (either may be null).
bool DecodeStreamHeader(const unsigned char* in, std::size_t n, EncryptedFileHeader* header,
                        std::uint32_t* nameLength);

// The name field for a name: its UTF-16LE bytes and a NUL character.
std::vector<unsigned char> EncodeStreamName(const std::u16string& name);

// The name stored in a name field of n bytes: the UTF-16LE units up to the first
// NUL unit (all of them when there is none); an odd last byte is ignored.
std::u16string DecodeStreamName(const unsigned char* in, std::size_t n);

// Header and name field of a plaintext stream, ready for CEncryptWriter::Write.
// Returns false (out emptied) when the name is too long for the length field.
bool BuildStreamPrefix(std::uint64_t size, std::int64_t modificationTime, std::uint8_t attributes,
                       const std::u16string& name, std::vector<unsigned char>* out);

// True when an encrypted file of fileLength bytes is one that can hold a
// stream of the header, a name field of nameLength bytes and size content
// bytes: the writer's form (initialisation vector + the stream zero-filled to
// whole blocks) or, for a stream that does not end on a block boundary, the
// same stream with its last partial block stored by ciphertext stealing
// (initialisation vector + the stream, nothing filled). Any other length is a
// cut or extended file.
bool StreamLengthFits(std::uint64_t fileLength, std::uint64_t nameLength, std::uint64_t size);

// Fills buffer with length bytes from the operating system's random source.
// Returns false when the source failed; the buffer then holds zeros and must not
// be used.
bool FillRandom(unsigned char* buffer, int length);

// Where a writer's ciphertext goes: the encrypted file, or a recorder in tests.
class EncryptSink {
 public:
  virtual ~EncryptSink() = default;
  // Writes all n bytes. Returns false and fills *error on failure.
  virtual bool Write(const void* data, std::size_t n, platform::FileError* error) = 0;
};

// Where a reader's ciphertext comes from.
class DecryptSource {
 public:
  virtual ~DecryptSource() = default;
  // Reads up to n bytes, fewer only at the end; -1 on a read error.
  virtual long long Read(void* data, std::size_t n) = 0;
  // Bytes in the source, or -1 when unknown.
  virtual long long Length() = 0;
};

// A platform::File used as a sink or source; the file stays the caller's.
class FileStream : public EncryptSink, public DecryptSource {
 public:
  explicit FileStream(platform::File* file = nullptr) : file_(file) {}
  void Reset(platform::File* file) { file_ = file; }
  platform::File* file() const { return file_; }
  bool Write(const void* data, std::size_t n, platform::FileError* error) override;
  long long Read(void* data, std::size_t n) override;
  long long Length() override;

 private:
  platform::File* file_;
};

// Streaming AES-256-CBC writer. For each file: Init (or InitWithIv), SetFile (or
// SetSink), SetKey, any number of Write, Finish. The sink receives one write per
// 102,400 bytes of ciphertext (the initialisation vector first), and at Finish
// the rest of the buffer, the held-back block and the zero-filled last block.
// A failed write shows the file-error report (platform::ReportFileError) and
// the operation returns -1; the file is then incomplete and the caller deletes it.
class CEncryptWriter {
 public:
  CEncryptWriter();
  ~CEncryptWriter();
  CEncryptWriter(const CEncryptWriter&) = delete;
  CEncryptWriter& operator=(const CEncryptWriter&) = delete;

  // Forgets key, sink, buffered data and draws a new initialisation vector from
  // the OS random source. If that source fails, Write and Finish return -1.
  void Init();
  // Init with a given initialisation vector: for tests and reproducible files.
  void InitWithIv(const unsigned char iv[tvo::kIvSize]);

  // Attaches the sink (not owned). With none, the ciphertext is dropped.
  void SetFile(platform::File* file);
  void SetSink(EncryptSink* sink);

  // Sets up the cipher. Returns 1, or 0 for a key length other than 16, 24 or 32;
  // until a key is set up, Write and Finish return -1 and write nothing.
  int SetKey(const unsigned char* key, int keyLength);

  // Appends plaintext. Returns 0, or -1 when a sink write failed (the rest of the
  // data is then not consumed) or no key is set up.
  int Write(const void* data, int length);

  // Writes everything still held, then the zero-filled last block if the stream
  // does not end on a block boundary. Returns 0 or -1.
  int Finish();

  // Queues one ciphertext block behind the held-back one; a length other than 16
  // is ignored. Returns 0, or -1 when the flush it triggered failed.
  int QueueBlock(const unsigned char* block, int length);

 private:
  void Clear();
  bool Ready() const;
  bool WriteToSink(const unsigned char* data, std::size_t n);
  bool FlushFullBuffer();
  int EncryptCurrentBlock();
  void WriteWholeBlocks(const unsigned char* data, std::size_t blocks, bool* failed);

  AesContext m_cipher;
  EncryptSink* m_sink = nullptr;
  FileStream m_fileSink;
  unsigned char m_block[tvo::kBlockSize];
  unsigned char m_chain[tvo::kBlockSize];
  int m_fill = 0;
  unsigned char m_pending[tvo::kBlockSize];
  // kBufferSize bytes of output, plus one block of room so that bulk encryption
  // can place the block it holds back right behind the buffered ones.
  std::unique_ptr<unsigned char[]> m_buffer;
  int m_buffered = 0;
  bool m_ivReady = false;
};

// Streaming reader of encrypted files: Attach, SetKey, any number of Read.
// Accepts a last partial block stored by ciphertext stealing (CBC-CS3). A read
// that fails or comes up short ends the stream: nothing beyond the ciphertext
// actually read is ever delivered.
class CDecryptReader {
 public:
  CDecryptReader();
  ~CDecryptReader();
  CDecryptReader(const CDecryptReader&) = delete;
  CDecryptReader& operator=(const CDecryptReader&) = delete;

  // Clears all state, takes the source's length, reads the initialisation
  // vector. Returns false for no source or fewer than 16 bytes (Read then
  // delivers nothing). The source is not owned and must stay open while reading.
  bool Attach(platform::File* file);
  bool Attach(DecryptSource* source);

  // Sets up the cipher. Returns 1, or 0 for a bad key length (Read then delivers
  // nothing).
  int SetKey(const unsigned char* key, int keyLength);

  // Delivers up to length plaintext bytes; fewer only at the end of the stream or
  // after a failed read. Returns the count.
  int Read(void* buffer, int length);

  // Decrypts the next block into the output area. Returns the bytes made
  // available: 0 at the end, 16, or 17 to 31 for a block with a stolen tail.
  int NextBlock();

 private:
  void Clear();
  bool Start(DecryptSource* source);
  bool ReadExactly(unsigned char* data, std::size_t n);
  int ReadWholeBlocks(unsigned char* out, int length);
  unsigned char* Previous() { return m_previousIsA ? m_blockA : m_blockB; }
  unsigned char* Receiving() { return m_previousIsA ? m_blockB : m_blockA; }

  AesContext m_cipher;
  DecryptSource* m_source = nullptr;
  FileStream m_fileSource;
  std::uint64_t m_remaining = 0;
  unsigned char m_blockA[tvo::kBlockSize];
  unsigned char m_blockB[tvo::kBlockSize];
  bool m_previousIsA = true;
  unsigned char m_work[2 * tvo::kBlockSize];
  unsigned char m_output[2 * tvo::kBlockSize];
  int m_readPos = 0;
  int m_available = 0;
};

// Opens path for reading and decrypts only its first 24 plaintext bytes with the
// 32-byte key. Returns true when they begin with "TV" and 0, filling *header when
// given; false, with no message, when the file cannot be opened, is not a
// regular file (a FIFO or device would block), is too short or does not read
// under the key.
bool ReadEncryptedHeader(const std::string& path, const unsigned char* key,
                         EncryptedFileHeader* header);
