// Symbol bytes, the digest table and the comparison of entries. Expected digests
// come from tests/data/make_record_fixtures.py (hashlib).
#include "keyglyph/digests.h"

#include <fstream>

#include "keyglyph/tests/engine_test_support.h"
#include "keyglyph/text16.h"

namespace {

class DigestsTest : public kgtest::EngineTest {
 protected:
  // Registers `symbols` (as the dialog would: canonical form, new table) and
  // switches to verification with the given emergency symbol.
  void Register(std::u16string_view symbols, std::u16string emergency, bool inOrder) {
    KeyGlyphState& s = KgState();
    // Must be set before CanonicalSymbols runs, which sorts the symbols or keeps their order
    // according to this setting.
    s.settings.inOrder = inOrder ? 1 : 0;
    s.mode = KG_MODE_REGISTER;
    s.registeredSymbols = CanonicalSymbols(symbols);
    // A symbol is three digits, so "001002003004005" gives 5.
    const int n = static_cast<int>(s.registeredSymbols.size() / 3);
    s.settings.digestCount = BuildDigestTable(s.registeredSymbols, &s.digestTable, GetOmissionAllowance(n));
    s.emergencySymbol = std::move(emergency);
    s.mode = KG_MODE_VERIFY;
  }
  // Needs a preceding Register. The allowance is taken from the length of the entry, not from the
  // number of registered symbols, and the entry is passed on as typed, without being put in
  // canonical form here.
  SymbolMatch Compare(std::u16string_view entry, bool pairwise = false) {
    const int n = static_cast<int>(entry.size() / 3);
    const int allowance = GetOmissionAllowance(n);
    const std::u16string& e = KgState().emergencySymbol;
    return pairwise ? CompareSymbolsHashedPairwise(entry, e, allowance)
                    : CompareSymbolsHashed(entry, e, allowance);
  }
};

// Groups(0, 3) gives "000001002". Numbers must stay below 1000, since a fourth digit would shift
// all groups after it.
std::u16string Groups(int first, int count) {
  std::u16string s;
  for (int i = first; i < first + count; ++i) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%03d", i);
    s += AsciiToUtf16(buf);
  }
  return s;
}

TEST_F(DigestsTest, TableSizesFollowTheAllowance) {
  const struct {
    int n;
    int allowance;
    // One entry for each way to leave out between none and `allowance` symbols: for 4 and 3 that
    // is 1 + 4 + 6 + 4 = 15, for 32 and 3 it is 1 + 32 + 496 + 4960 = 5489.
    int entries;
  } cases[] = {{2, 1, 3}, {3, 2, 7}, {4, 3, 15}, {32, 3, 5489}};
  for (const auto& c : cases) {
    KgState().mode = KG_MODE_REGISTER;
    EXPECT_EQ(GetOmissionAllowance(c.n), c.allowance) << c.n;
    // The allowance is reduced for few symbols in the returned value only; the stored setting
    // stays 3.
    EXPECT_EQ(KgState().settings.omissionAllowance, 3);
    std::vector<DigestEntry> table;
    EXPECT_EQ(BuildDigestTable(Groups(0, c.n), &table, c.allowance), c.entries) << c.n;
    EXPECT_EQ(table.size(), static_cast<std::size_t>(c.entries));
  }
}

TEST_F(DigestsTest, TableHoldsSubsetDigestsInColexOrder) {
  KgState().mode = KG_MODE_REGISTER;
  std::vector<DigestEntry> table;
  ASSERT_EQ(BuildDigestTable(u"000001002003", &table, 3), 15);
  std::ifstream in(kgtest::DataPath("digest_table_4.txt"));
  std::string line;
  std::size_t i = 0;
  while (std::getline(in, line) && i < table.size()) {
    const std::vector<std::uint8_t> want = kgtest::FromHex(line);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), table[i].begin())) << "entry " << i;
    ++i;
  }
  // Also catches a missing or short fixture file, with which the loop would end early and compare
  // little or nothing.
  EXPECT_EQ(i, 15u);
  // The built-in table was made because the state had none.
  EXPECT_EQ(KgState().settings.symbolByteTable, BuiltInSymbolByteTable());
}

TEST_F(DigestsTest, CanonicalFormSortsUnlessInOrder) {
  KgState().settings.inOrder = 0;
  EXPECT_EQ(CanonicalSymbols(u"012005"), u"005012");
  EXPECT_EQ(CanonicalSymbols(u"012005"), CanonicalSymbols(u"005012"));
  // The result reads like that of a comparison function: 0 means the same symbols, 1 means
  // different ones. Repeats count, so 005005 differs from 005.
  EXPECT_EQ(SameSymbols(u"012005", u"005012"), 0);
  EXPECT_EQ(SameSymbols(u"005005", u"005"), 1);
  KgState().settings.inOrder = 1;
  EXPECT_EQ(CanonicalSymbols(u"012005"), u"012005");
  EXPECT_EQ(SameSymbols(u"012005", u"005012"), 1);
  EXPECT_EQ(SameSymbols(u"012005", u"012005"), 0);
}

TEST_F(DigestsTest, SameDigestForEitherOrderWhenOrderIsFree) {
  for (bool inOrder : {false, true}) {
    Register(u"012005", u"XXX", inOrder);
    // Taken as a copy, because the next Register rebuilds the table.
    const DigestEntry a = KgState().digestTable[0];
    Register(u"005012", u"XXX", inOrder);
    EXPECT_EQ(a == KgState().digestTable[0], !inOrder);
  }
}

TEST_F(DigestsTest, ComparisonTable) {
  // With five symbols and an allowance of 3, the smallest subset in the table has two symbols.
  // That is why 001002 still counts as partial while 003 alone finds nothing.
  const std::u16string reg = u"001002003004005";
  const struct {
    const char* name;
    const char16_t* emergency;
    bool inOrder;
    const char16_t* entry;
    SymbolMatch expected;
  } cases[] = {
      {"exact", u"XXX", false, u"001002003004005", SM_MATCH},
      {"exact in another order", u"XXX", false, u"005003001004002", SM_MATCH},
      {"another order with order on", u"XXX", true, u"005004003002001", SM_NONE},
      {"exact with order on", u"XXX", true, u"001002003004005", SM_MATCH},
      {"one missing", u"XXX", false, u"001002003004", SM_PARTIAL},
      {"three missing", u"XXX", false, u"001002", SM_PARTIAL},
      {"four missing", u"XXX", false, u"003", SM_NONE},
      {"one extra", u"XXX", false, u"001002003004005006", SM_PARTIAL},
      {"one changed", u"XXX", false, u"001002003004009", SM_PARTIAL},
      {"with the emergency symbol", u"009", false, u"001009002003004005", SM_EMERGENCY},
      {"emergency symbol not registered", u"XXX", false, u"001009002003004005", SM_PARTIAL},
      {"emergency symbol alone is not enough", u"009", false, u"001002009", SM_PARTIAL},
      {"disjoint", u"009", false, u"010011012013014", SM_NONE},
  };
  for (const auto& c : cases) {
    // Registers afresh for each row, since the order setting changes the digests and the emergency
    // symbol differs.
    Register(reg, c.emergency, c.inOrder);
    EXPECT_EQ(Compare(c.entry), c.expected) << c.name;
    // The pairwise variant must agree with the other on every row, so both share one expected
    // value.
    EXPECT_EQ(Compare(c.entry, true), c.expected) << c.name << " (pairwise)";
  }
}

// Here the entry is compared with the registered symbols themselves, so no Register call or digest
// table is needed.
TEST_F(DigestsTest, PlainComparisonTable) {
  const struct {
    const char16_t* entry;
    const char16_t* emergency;
    SymbolMatch expected;
  } cases[] = {
      {u"003001002", u"XXX", SM_MATCH},
      {u"001002003007", u"007", SM_EMERGENCY},
      {u"001002003007", u"XXX", SM_PARTIAL},
      {u"001002003007", u"", SM_PARTIAL},
      {u"009003", u"XXX", SM_PARTIAL},
      {u"009008", u"008", SM_NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareSymbols(c.entry, u"001002003", c.emergency), c.expected)
        << Utf16ToUtf8(c.entry) << " / " << Utf16ToUtf8(c.emergency);
}

TEST_F(DigestsTest, NumbersOutsideTheScreenAreRefused) {
  KgState().mode = KG_MODE_REGISTER;
  // One number out of range fails the whole list: 3 is an ordinary symbol elsewhere in these
  // tests, yet with 64 beside it the mapping gives -1 and the table build reports 0 entries.
  const int numbers[] = {3, 64};
  std::uint8_t out[2];
  EXPECT_EQ(MapSymbolsToBytes(numbers, 2, out), -1);
  std::vector<DigestEntry> table;
  EXPECT_EQ(BuildDigestTable(u"003064", &table, 1), 0);
}

}  // namespace
