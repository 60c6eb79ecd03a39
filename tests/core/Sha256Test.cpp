#include "core/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(std::string_view bytes) {
    core::Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

// The published test vectors of SHA-256, with lengths on both sides of the padding's block boundary.
TEST(Sha256Test, PublishedVectors) {
    EXPECT_EQ(Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
                  "nopqrsmnopqrs"
                  "tnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    EXPECT_EQ(Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A file is hashed in pieces of whatever size a read gives: every split gives the digest of the whole.
TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(i * 7 + 3);
    for (std::size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 127u}) {
        core::Sha256 hash;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            hash.Update(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(hash.FinishHex(), Hex(bytes)) << "pieces of " << piece;
    }
    core::Sha256 reused; // after Finish the object starts again from nothing
    reused.Update("something else");
    reused.Finish();
    reused.Update("abc");
    EXPECT_EQ(reused.FinishHex(), Hex("abc"));
}

} // namespace
