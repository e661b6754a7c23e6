/*
 * Checks the binary archive format in both directions, comparing exact bytes as hex text. Written
 * runs a lambda against a CArchiveWriter over a memory sink and returns the bytes; these are
 * compared through Hex or handed to a CArchiveReader, while Bytes builds reader input by hand.
 * Numbers come first, then the string prefixes and the two character forms, then counts and lists.
 * The last tests announce more data than is present and expect CFileError. The tests share no
 * state, since writers and readers are built afresh where they are needed.
 */
#include "core/archive.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes)
    {
        // Where char is signed, 0xFE would be -2 and the shift would give a negative index; as
        // unsigned char it gives 15 and 14, so "FE".
        const auto byte = static_cast<unsigned char>(c);
        if (!out.empty())
            out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

// Taking int lets callers write 0xFF in braces without a narrowing error. The length comes from
// the list, so zero bytes stay in the string, where a plain literal would end at the first one.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

// The bytes are taken while the writer is still alive, so the tests rely on each write having
// reached the sink without help from the writer's destructor.
template <typename F> std::string Written(F write)
{
    CMemorySink sink;
    CArchiveWriter ar(sink);
    write(ar);
    return sink.GetBytes();
}

std::string ReadOneString(const std::string& bytes)
{
    CArchiveReader ar(bytes, "test.bin");
    std::string s = ar.ReadString();
    // Leftover bytes mean that the prefix was misread. EXPECT is needed here because the ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_TRUE(ar.IsAtEnd());
    return s;
}
} // namespace

TEST(ArchiveNumbers, AreLittleEndianWithTheirFixedWidths)
{
    EXPECT_EQ(Hex(Written([](CArchiveWriter& ar) { ar.WriteInt32(12); })), "0C 00 00 00");
    EXPECT_EQ(Hex(Written([](CArchiveWriter& ar) { ar.WriteInt32(-2); })), "FE FF FF FF");
    EXPECT_EQ(Hex(Written([](CArchiveWriter& ar) { ar.WriteBool(true); })), "01");
    EXPECT_EQ(Hex(Written([](CArchiveWriter& ar) { ar.WriteBool(false); })), "00");
    // 31536000 is 0x01E13380, stored lowest byte first in eight bytes.
    EXPECT_EQ(Hex(Written([](CArchiveWriter& ar) { ar.WriteTime(CLocalTime(kUnsetSeconds)); })),
              "80 33 E1 01 00 00 00 00");
    EXPECT_EQ(Hex(Written([](CArchiveWriter& ar) { ar.WriteTime(CLocalTime(-1)); })),
              "FF FF FF FF FF FF FF FF");

    // Four bytes for -2, one for each bool, eight for the largest time: 14 in all, which the final
    // IsAtEnd confirms.
    const std::string bytes =
        Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    CArchiveReader ar(bytes, "n.bin");
    EXPECT_EQ(ar.ReadInt32(), -2);
    EXPECT_TRUE(ar.ReadBool()) << "any non-zero byte is true";
    EXPECT_FALSE(ar.ReadBool());
    EXPECT_EQ(ar.ReadTime().GetSeconds(), INT64_MAX);
    EXPECT_TRUE(ar.IsAtEnd());
}

struct PrefixCase
{
    // Number of 'x' characters; being ASCII, they take one byte each in the archive.
    std::size_t length;
    std::string prefix;
};

class StringPrefix : public testing::TestWithParam<PrefixCase>
{
};

TEST_P(StringPrefix, TakesTheShortestFormAndReadsBack)
{
    const std::string text(GetParam().length, 'x');
    const std::string bytes = Written([&](CArchiveWriter& ar) { ar.WriteString(text); });
    // The total size shows that nothing stands between or after prefix and text.
    ASSERT_EQ(bytes.size(), GetParam().prefix.size() + text.size());
    EXPECT_EQ(Hex(bytes.substr(0, GetParam().prefix.size())), Hex(GetParam().prefix));
    EXPECT_EQ(ReadOneString(bytes), text);
}

// The lengths sit on both sides of each switch of form. 254 is the last to fit one byte; 255 takes
// 0xFF and two bytes; 70000 is 0x11170, hence 70 11 01 00 after the three 0xFF bytes.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, StringPrefix,
    testing::Values(PrefixCase{0, Bytes({0x00})}, PrefixCase{254, Bytes({0xFE})},
                    PrefixCase{255, Bytes({0xFF, 0xFF, 0x00})},
                    PrefixCase{65533, Bytes({0xFF, 0xFD, 0xFF})},
                    // 0xFFFE marks two-byte characters, so 65534 needs the 7-byte form.
                    PrefixCase{65534, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
                    PrefixCase{70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})}));

// The reader must not insist on the shortest form. Here length 2 is given in 3, 7 and 15 bytes,
// each wider form following an all-ones value of the narrower one.
TEST(ArchiveString, ReadsEveryPrefixFormEvenWhenLongerThanNeeded)
{
    EXPECT_EQ(ReadOneString(Bytes({0xFF, 0x02, 0x00, 'h', 'i'})), "hi");
    EXPECT_EQ(ReadOneString(Bytes({0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 'h', 'i'})), "hi");
    EXPECT_EQ(ReadOneString(Bytes(
                  {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'})),
              "hi");
}

// FF FE FF announces two-byte characters. A second prefix follows, built like the first, and
// counts UTF-16 units rather than bytes.
TEST(ArchiveString, ReadsTheTwoByteCharacterForm)
{
    // "Aé€" in UTF-16 with a 1-byte and with a 3-byte second prefix.
    EXPECT_EQ(ReadOneString(Bytes({0xFF, 0xFE, 0xFF, 0x03, 0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20})),
              "A\u00E9\u20AC");
    EXPECT_EQ(ReadOneString(Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x41, 0x00})), "A");
    // A surrogate pair and an unpaired surrogate.
    EXPECT_EQ(ReadOneString(Bytes({0xFF, 0xFE, 0xFF, 0x03, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8})),
              "\U0001F600\uFFFD");
}

TEST(ArchiveString, KeepsCharactersOutsideWindows1252InTheTwoByteForm)
{
    // The euro sign alone would fit Windows-1252, but the other characters do not, and one form
    // holds for the whole string.
    const std::string text = "Termin \u65E5\u672C \U0001F600 \u20AC";
    const std::string bytes = Written([&](CArchiveWriter& ar) { ar.WriteString(text); });
    // 14 UTF-16 units: the emoji takes two.
    EXPECT_EQ(Hex(bytes.substr(0, 6)), "FF FE FF 0E 54 00");
    EXPECT_EQ(bytes.size(), 4u + 28u);
    EXPECT_EQ(ReadOneString(bytes), text);
}

TEST(ArchiveString, LongTwoByteStringsTakeTheLongerSecondPrefix)
{
    // 70000 characters of three UTF-8 bytes and one UTF-16 unit each; the expected 70 11 01 00 is
    // 70000, so units are counted.
    std::string text;
    for (int i = 0; i < 70000; ++i)
        text += "\u65E5";
    const std::string bytes = Written([&](CArchiveWriter& ar) { ar.WriteString(text); });
    EXPECT_EQ(Hex(bytes.substr(0, 10)), "FF FE FF FF FF FF 70 11 01 00");
    EXPECT_EQ(ReadOneString(bytes), text);
}

TEST(ArchiveString, WritesWindows1252WhenEveryCharacterFits)
{
    const std::string bytes =
        Written([](CArchiveWriter& ar) { ar.WriteString("Gr\u00FC\u00DFe \u20AC"); });
    // The prefix is 7, the encoded length, although the UTF-8 text has 11 bytes.
    EXPECT_EQ(Hex(bytes), "07 47 72 FC DF 65 20 80");
}

TEST(Windows1252, EveryByteRoundTripsThroughUtf8)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    const std::string utf8 = DecodeWindows1252(all);
    EXPECT_EQ(EncodeWindows1252(utf8), all);

    EXPECT_EQ(DecodeWindows1252("\x80\x8A\x9F"), "\u20AC\u0160\u0178");
    // The bytes Windows-1252 leaves undefined stand for the controls of the same value.
    EXPECT_EQ(DecodeWindows1252("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
    // A character without a Windows-1252 byte makes the whole result empty instead of being
    // replaced.
    EXPECT_EQ(EncodeWindows1252("\u0100"), std::nullopt);
}

// 65534 still fits the two-byte count. For 65535 the value FF FF is the escape, so the real count
// follows in four bytes and the ids start at offset 6.
TEST(ArchiveCount, Uses65535AsTheEscapeToFourBytes)
{
    EXPECT_EQ(Hex(Written([](CArchiveWriter& ar) { ar.WriteCount(65534); })), "FE FF");
    const std::vector<std::int32_t> ids(65535, 7);
    const std::string bytes = Written([&](CArchiveWriter& ar) { ar.WriteInt32List(ids); });
    EXPECT_EQ(Hex(bytes.substr(0, 6)), "FF FF FF FF 00 00");
    ASSERT_EQ(bytes.size(), 6u + 4u * 65535u);
    CArchiveReader ar(bytes, "ids.bin");
    EXPECT_EQ(ar.ReadInt32List(), ids);
    EXPECT_TRUE(ar.IsAtEnd());
}

TEST(ArchiveList, StringListsRoundTrip)
{
    // The empty entry must survive as an entry of its own, and the last name forces the two-byte
    // form right after one-byte strings.
    const std::vector<std::string> music = {"a.mp3", "", "C:\\M\u00FCsik\\b.wav", "\u4E2D.ogg"};
    const std::string bytes = Written([&](CArchiveWriter& ar) { ar.WriteStringList(music); });
    CArchiveReader ar(bytes, "list.bin");
    EXPECT_EQ(ar.ReadStringList(), music);
}

// Each case lies about a length or ends early; none may allocate by the claimed size.
TEST(ArchiveReader, RefusesLengthsBeyondTheData)
{
    // In the fifth case 3 units need 6 bytes and only 5 follow, so a check that took the 3 for
    // bytes would let it pass.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"string longer than data", Bytes({0x0A, 'a', 'b', 'c'})},
        {"3-byte prefix cut", Bytes({0xFF, 0x05})},
        {"huge 7-byte length", Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a'})},
        {"huge 15-byte length", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
        {"two-byte length counts units",
         Bytes({0xFF, 0xFE, 0xFF, 0x03, 0x41, 0x00, 0x42, 0x00, 0x43})},
        {"two-byte huge", Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& [name, bytes] : cases)
    {
        // The second argument is the name that has to come back in the error text.
        CArchiveReader ar(bytes, "/data/hostile.task");
        try
        {
            ar.ReadString();
            ADD_FAILURE() << name << ": no error";
        }
        catch (const CFileError& e)
        {
            EXPECT_EQ(std::string(e.what()), FileErrorEndText("/data/hostile.task")) << name;
        }
    }
}

TEST(ArchiveReader, RefusesCountsBeyondTheData)
{
    const std::string cut = Bytes({0x01, 0x02});
    CArchiveReader number(cut, "n");
    EXPECT_THROW(number.ReadInt32(), CFileError);
    // 0xFFFFFFFF ids announced, 8 bytes present.
    const std::string ids = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0});
    CArchiveReader a(ids, "ids");
    EXPECT_THROW(a.ReadInt32List(), CFileError);
    // Three ids announced, two present.
    const std::string three = Bytes({0x03, 0x00, 1, 0, 0, 0, 2, 0, 0, 0});
    // Three ids need 12 bytes after the count, and 8 are there.
    CArchiveReader b(three, "ids");
    EXPECT_THROW(b.ReadInt32List(), CFileError);
    // 60000 empty strings announced in 10 bytes.
    const std::string strings = Bytes({0x60, 0xEA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Even an empty string takes one prefix byte, so ten bytes can hold ten strings at most.
    CArchiveReader c(strings, "strings");
    EXPECT_THROW(c.ReadStringList(), CFileError);
}
