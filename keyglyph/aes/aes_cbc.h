// Bulk CBC over whole 16-byte blocks, for the encrypted file streams: the same
// bytes as a loop of AesEncryptBlock / AesDecryptBlock with XOR chaining, but on
// processors with AES instructions the loops run on them (decryption keeps eight
// blocks in flight). Internal to the file manager's stream classes and tests.
//
// Thread use as for aes.h: distinct chains and buffers may be used at once.
#pragma once

#include <cstddef>

#include "keyglyph/aes/aes.h"

// CBC-encrypts `blocks` blocks from in to out with an encryption context.
// chain holds the previous ciphertext block (the initialisation vector at first)
// and receives the last ciphertext block. in and out may be the same buffer, but
// must not overlap otherwise. Returns 1, or 0 (nothing written, chain unchanged)
// when ctx is not a set-up encryption context.
int AesCbcEncryptBlocks(const AesContext* ctx, unsigned char chain[16], const unsigned char* in,
                        unsigned char* out, std::size_t blocks);

// CBC-decrypts `blocks` blocks with a decryption context; chain as above (the
// ciphertext block before `in`, left as the last ciphertext block of `in`).
// in and out may be the same buffer. Returns 1, or 0 as above.
int AesCbcDecryptBlocks(const AesContext* ctx, unsigned char chain[16], const unsigned char* in,
                        unsigned char* out, std::size_t blocks);

// True when this processor has AES instructions and they are in use.
bool AesHardwareActive();

// Test switch: true makes every block and CBC function use the table cipher even
// where AES instructions exist; false restores the automatic choice. Returns the
// previous setting.
bool AesForceTablePath(bool force);
