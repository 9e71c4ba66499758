#include "seeds/key_index.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>

#include "control/feature.h"
#include "control/messages.h"
#include "control/settings.h"
#include "input/letters.h"

namespace {

// Key bits a normalised pattern character gives to a letter of nucleotide value v
// (A 0, C 1, G 2, T/U 3), or -1 when the character rejects the letter.
int8_t character_bits(char ch, int64_t v) {
  switch (ch) {
    case '#': case 'N': return static_cast<int8_t>(v);
    case '@': return static_cast<int8_t>(v & 1);
    case 'R': return (v == 0 || v == 2) ? static_cast<int8_t>(v >> 1) : -1;  // A 0, G 1
    case 'Y': return (v == 1 || v == 3) ? static_cast<int8_t>(v >> 1) : -1;  // C 0, T 1
    case 'S': return v == 1 ? 1 : v == 2 ? 0 : -1;                           // C 1, G 0
    case 'W': return v == 0 ? 0 : v == 3 ? 1 : -1;                           // A 0, T 1
    case 'M': return (v == 0 || v == 1) ? static_cast<int8_t>(v) : -1;       // A 0, C 1
    case 'K': return (v == 2 || v == 3) ? static_cast<int8_t>(v - 2) : -1;   // G 0, T 1
    case 'A': case 'a': return v == 0 ? 0 : -1;
    case 'C': case 'c': return v == 1 ? 0 : -1;
    case 'G': case 'g': return v == 2 ? 0 : -1;
    case 'T': case 't': return v == 3 ? 0 : -1;
    case 'r': return (v == 0 || v == 2) ? 0 : -1;
    case 'y': return (v == 1 || v == 3) ? 0 : -1;
    case 's': return (v == 1 || v == 2) ? 0 : -1;
    case 'w': return (v == 0 || v == 3) ? 0 : -1;
    case 'm': return (v == 0 || v == 1) ? 0 : -1;
    case 'k': return (v == 2 || v == 3) ? 0 : -1;
    default: return 0;  // '-' and 'n': any letter, no bits
  }
}

uint8_t character_shift(char ch) {
  switch (ch) {
    case '#': case 'N': return 2;
    case '@': case 'R': case 'Y': case 'S': case 'W': case 'M': case 'K': return 1;
    default: return 0;
  }
}

// A table of n entries set to value; the allocation failure names the table.
void create_table(std::vector<int64_t>& table, int64_t n, int64_t value, const char* name) {
  try {
    table.assign(static_cast<size_t>(n), value);
  } catch (const std::bad_alloc&) {
    allocation_failed(name, "CreateKeyList()");
  }
}

// Calls mark(code) for the codes of the low-complexity words: one-letter words always, and
// two-letter words when the seed weighs 16 bits or more. Codes are built from the '#' and
// '@' positions alone, first position most significant.
template <typename Mark>
void for_each_low_complexity_code(const std::string& pattern, int64_t weight, Mark mark) {
  std::vector<char> kinds;
  for (char ch : pattern)
    if (ch == '#' || ch == '@') kinds.push_back(ch);
  auto letter_bits = [](char kind, int64_t v) { return kind == '#' ? v : (v & 1); };
  for (int64_t v = 0; v < 4; ++v) {
    int64_t code = 0;
    for (char kind : kinds) code = (code << (kind == '#' ? 2 : 1)) | letter_bits(kind, v);
    mark(code);
  }
  if (weight < 16) return;
  static const int64_t pairs[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
  for (const auto& pair : pairs) {
    // Every word over the pair: the positions where both letters give the same bits have
    // one choice, the others two; walk the choices as the bits of a counter.
    std::vector<int64_t> differing;
    for (size_t k = 0; k < kinds.size(); ++k)
      if (letter_bits(kinds[k], pair[0]) != letter_bits(kinds[k], pair[1]))
        differing.push_back(static_cast<int64_t>(k));
    const uint64_t words = uint64_t{1} << differing.size();
    for (uint64_t choice = 0; choice < words; ++choice) {
      std::vector<int64_t> letter(kinds.size(), pair[0]);
      for (size_t b = 0; b < differing.size(); ++b)
        if ((choice >> b) & 1) letter[static_cast<size_t>(differing[b])] = pair[1];
      int64_t code = 0;
      for (size_t k = 0; k < kinds.size(); ++k)
        code = (code << (kinds[k] == '#' ? 2 : 1)) | letter_bits(kinds[k], letter[k]);
      mark(code);
    }
  }
}

// Marks with value (-2; -1 takes the marks away) the codes of the low-complexity words.
void mark_low_complexity_keys(const std::string& pattern, int64_t weight, std::vector<int64_t>& first,
                              int64_t value) {
  const int64_t n = static_cast<int64_t>(first.size()) - 1;
  for_each_low_complexity_code(pattern, weight, [&](int64_t code) {
    if (code >= 0 && code < n) first[static_cast<size_t>(code)] = value;
  });
}

// The calls of a pass's seeds may run side by side: the one counter they share is added to
// atomically, once per call.
void count_removed_keys(Feature* f, int64_t keys) {
  if (keys != 0) std::atomic_ref<int64_t>(f->nb_keys_removed).fetch_add(keys, std::memory_order_relaxed);
}

// Class of an occurrence count: the smallest c with count <= 2^(c+1) - 1.
int count_class(int64_t count) {
  int c = 0;
  while (c < 63 && static_cast<uint64_t>(count) > (uint64_t{2} << c) - 1) ++c;
  return c;
}

// Largest count of class c.
uint64_t class_top(int c) { return c >= 63 ? UINT64_MAX : (uint64_t{2} << c) - 1; }

// The largest count option -t keeps, from the histogram of count classes over n keys: the
// classes are taken in increasing order until they hold strictly more than the threshold.
uint64_t kept_count_top(const int64_t histogram[64], int64_t n) {
  const double dn = static_cast<double>(n);
  const double g = dn * (1.0 - (gp_trim + 1e-32) / std::sqrt(dn));
  double running = 0.0;
  for (int c = 0; c < 64; ++c) {
    running += static_cast<double>(histogram[c]);
    if (running > g) return class_top(c);  // strictly above the threshold
  }
  return class_top(63);
}

// Removes the keys of the most frequent count classes (option -t); returns the positions
// removed from the total.
int64_t trim_frequent_keys(int64_t s, int64_t n, bool full, Feature* f) {
  std::vector<int64_t>& first = f->keycode_first[s];
  const std::vector<int64_t>& count = f->keycode_count[s];
  const int64_t* listed = f->keycode_first_list_pos[s].data();
  const int64_t nlisted = full ? n : f->keycode_first_list_count[s];
  auto key_at = [&](int64_t idx) { return full ? idx : listed[idx]; };

  int64_t histogram[64] = {};
  for (int64_t idx = 0; idx < nlisted; ++idx) histogram[count_class(count[static_cast<size_t>(key_at(idx))])]++;
  const uint64_t top = kept_count_top(histogram, n);
  int64_t removed = 0, keys = 0;
  for (int64_t idx = 0; idx < nlisted; ++idx) {
    const int64_t key = key_at(idx);
    const int64_t k = count[static_cast<size_t>(key)];
    if (first[static_cast<size_t>(key)] >= 0 && static_cast<uint64_t>(k) > top) {
      first[static_cast<size_t>(key)] = -1;
      removed += k;
      ++keys;
    }
  }
  count_removed_keys(f, keys);
  return removed;
}

// Resets (or creates) the three tables of seed s, given the count c of keys listed by
// the previous call into them.
void reset_tables(int64_t s, int64_t n, int64_t weight, Feature* f) {
  const int64_t c = f->direct_listed_count[s];
  std::vector<int64_t>& listed = f->keycode_first_list_pos[s];
  std::vector<int64_t>& bucket = f->keycode_bucket[s];
  std::vector<int64_t>& first = f->keycode_first[s];
  std::vector<int64_t>& count = f->keycode_count[s];

  if (!bucket.empty()) {
    if (c > kKeyListCapacity - 1) {
      std::fill(bucket.begin(), bucket.end(), 0);
    } else {
      // Many keys: reset them in increasing order so that the sweep walks memory forward.
      if (c >= 256) std::sort(listed.begin(), listed.begin() + c);
      for (int64_t i = 0; i < c; ++i) bucket[static_cast<size_t>(listed[i])] = 0;
    }
  } else {
    create_table(bucket, n, 0, "feature->keycode_bucket[seed]");
  }

  if (!first.empty()) {
    if (c >= kKeyListCapacity) {
      // Negative entries (unseen, excluded) stay as they are.
      for (int64_t k = 0; k < n; ++k)
        if (first[static_cast<size_t>(k)] >= 0) first[static_cast<size_t>(k)] = -1;
    } else {
      for (int64_t i = 0; i < c; ++i) first[static_cast<size_t>(listed[i])] = -1;
    }
  } else {
    create_table(first, n + 1, -1, "feature->keycode_first[seed]");
    f->key_marks[s] = weight >= 12;
    if (f->key_marks[s]) mark_low_complexity_keys(gp_motif[static_cast<size_t>(s)], weight, first, -2);
  }

  if (!count.empty()) {
    if (c > kKeyListCapacity - 1) {
      std::fill(count.begin(), count.end(), 0);
    } else {
      for (int64_t i = 0; i < c; ++i) count[static_cast<size_t>(listed[i])] = 0;
    }
  } else {
    create_table(count, n, 0, "feature->keycode_count[seed]");
  }
}

// Once reset, the tables of f hold no trace of their earlier calls but the marks and the
// last entry. They may have served passes of another strand (or none of this one): both
// are set to what the strand's earlier calls left.
void continue_strand_state(int64_t s, int64_t n, int64_t weight, Feature* f) {
  const IndexCarry& carry = f->index_carry[s];
  std::vector<int64_t>& first = f->keycode_first[s];
  const bool marks = weight >= 12 && !carry.marks_gone;
  if (f->key_marks[s] != marks) {
    mark_low_complexity_keys(gp_motif[static_cast<size_t>(s)], weight, first, marks ? -2 : -1);
    f->key_marks[s] = marks;
  }
  first[static_cast<size_t>(n)] = carry.last_entry;
}

// ---- the index of heavy seeds ----------------------------------------------------------


// An empty table of 2^bits slots.
void clear_slots(HashedKeys& h, int bits) {
  try {
    h.slots.assign(size_t{1} << bits, HashedKeys::Slot{0, -1});
  } catch (const std::bad_alloc&) {
    allocation_failed("feature->hashed_keys[seed]", "CreateKeyList()");
  }
  h.mask = (uint64_t{1} << bits) - 1;
  h.shift = 64 - bits;
}

// Twice the slots, the keys kept (with what their offset field holds).
void grow_slots(HashedKeys& h) {
  std::vector<HashedKeys::Slot> old;
  old.swap(h.slots);
  clear_slots(h, 64 - h.shift + 1);
  for (const HashedKeys::Slot& slot : old) {
    if (slot.offset < 0) continue;
    uint64_t at = hashed_home(h, slot.key);
    while (h.slots[at].offset >= 0) at = (at + 1) & h.mask;
    h.slots[at] = slot;
  }
}

// The slot of key, or where it would go.
inline HashedKeys::Slot& slot_of(HashedKeys& h, uint64_t key) {
  uint64_t at = hashed_home(h, key);
  while (h.slots[at].offset >= 0 && h.slots[at].key != key) at = (at + 1) & h.mask;
  return h.slots[at];
}

constexpr int kMarkedFilterBits = 20;
inline uint64_t marked_bit(int64_t code) {
  return (static_cast<uint64_t>(code) * 0xD6E8FEB86659FD93ull) >> (64 - kMarkedFilterBits);
}

// The sorted codes of the seed's low-complexity words and their filter, made once.
void prepare_marks(int64_t s, int64_t weight, HashedKeys& h) {
  if (h.marked_ready) return;
  // the two-letter words of seeds with many '@' repeat each other: the codes are made
  // unique as they come, so that they never take much more room than the set
  size_t unique_up_to = 0;
  auto make_unique = [&] {
    std::sort(h.marked.begin() + static_cast<std::ptrdiff_t>(unique_up_to), h.marked.end());
    std::inplace_merge(h.marked.begin(), h.marked.begin() + static_cast<std::ptrdiff_t>(unique_up_to), h.marked.end());
    h.marked.erase(std::unique(h.marked.begin(), h.marked.end()), h.marked.end());
    unique_up_to = h.marked.size();
  };
  for_each_low_complexity_code(gp_motif[static_cast<size_t>(s)], weight, [&](int64_t code) {
    h.marked.push_back(code);
    if (h.marked.size() - unique_up_to >= (size_t{1} << 22)) make_unique();
  });
  make_unique();
  h.marked.shrink_to_fit();
  h.marked_filter.assign((size_t{1} << kMarkedFilterBits) / 64, 0);
  for (int64_t code : h.marked) h.marked_filter[marked_bit(code) >> 6] |= uint64_t{1} << (marked_bit(code) & 63);
  h.marked_ready = true;
}

inline bool is_marked(const HashedKeys& h, int64_t key) {
  const uint64_t bit = marked_bit(key);
  return ((h.marked_filter[bit >> 6] >> (bit & 63)) & 1) != 0 && std::binary_search(h.marked.begin(), h.marked.end(), key);
}

// Calls visit(j, key) for the windows (start j) of seq that take part in the index: with a
// key, and not a low-complexity one of h while the marks stand. The keys of a block of
// windows are computed first, and the slots they will probe in h fetched meanwhile.
template <typename Visit>
void for_each_indexed_window(const uint8_t* seq, int64_t len, int64_t s, bool marks, const HashedKeys& h,
                             Visit visit) {
  const SeedCode& code = seed_code(s);
  const int64_t windows = len - code.span + 1;
  constexpr int64_t kBlock = 64;
  int64_t keys[kBlock];
  for (int64_t j = 0; j < windows; j += kBlock) {
    const int64_t in_block = std::min(kBlock, windows - j);
    window_keys(code, seq, len, j, in_block, keys, kNoKey);
    for (int64_t b = 0; b < in_block; ++b) {
      if (keys[b] != kNoKey && marks && is_marked(h, keys[b])) keys[b] = kNoKey;
      if (keys[b] != kNoKey) __builtin_prefetch(&h.slots[hashed_home(h, static_cast<uint64_t>(keys[b]))]);
    }
    for (int64_t b = 0; b < in_block; ++b)
      if (keys[b] != kNoKey) visit(j + b, keys[b]);
  }
}

// The keys of the most frequent count classes (option -t), as the direct tables choose
// them: over the keys listed, or in the full layout over all 2^weight keys, the absent
// ones counting as empty. Returns the positions removed; trimmed[id] is set for each key.
int64_t trim_frequent_hashed(int64_t weight, bool full, const std::vector<int64_t>& counts,
                             std::vector<char>& trimmed, Feature* f) {
  int64_t histogram[64] = {};
  for (int64_t k : counts) histogram[count_class(k)]++;
  const int64_t n = int64_t{1} << weight;
  if (full) histogram[0] += n - static_cast<int64_t>(counts.size());  // the absent keys
  const uint64_t top = kept_count_top(histogram, n);
  int64_t removed = 0, keys = 0;
  for (size_t id = 0; id < counts.size(); ++id) {
    if (static_cast<uint64_t>(counts[id]) <= top) continue;
    trimmed[id] = 1;
    removed += counts[id];
    ++keys;
  }
  count_removed_keys(f, keys);
  return removed;
}

int64_t* create_hashed_key_list(const uint8_t* seq, int64_t len, int64_t s, int64_t* size_in_bytes, Feature* f) {
  const int64_t weight = gv_motif_bitweight[s];
  HashedKeys& h = f->hashed_keys[s];
  const IndexCarry carry = f->index_carry[s];
  const bool marks = weight >= 12 && !carry.marks_gone;
  if (marks) prepare_marks(s, weight, h);

  // The keys in the order first met: while the keys are read each slot holds its key's id
  // (high 32 bits) and count (low 32 bits), and each window its key's id (none: not
  // indexed), so that the positions are laid out without a second reading of the keys.
  // The table starts with a slot a window and doubles when half full.
  const int64_t windows = std::max<int64_t>(0, len - gv_motif_span[s] + 1);
  int bits = 14;
  while ((int64_t{1} << bits) < windows) ++bits;
  clear_slots(h, bits);
  constexpr uint32_t kNotIndexed = UINT32_MAX;
  std::vector<uint32_t> window_ids;
  // ids and counts of a record of 2^31 windows would not fit their 32 bits: such memory is
  // not planned for
  if (windows >= INT32_MAX) allocation_failed("feature->hashed_keys[seed]", "CreateKeyList()");
  try {
    window_ids.assign(static_cast<size_t>(windows), kNotIndexed);
  } catch (const std::bad_alloc&) {
    allocation_failed("feature->hashed_keys[seed]", "CreateKeyList()");
  }
  int64_t distinct = 0;
  int64_t total = 0;
  for_each_indexed_window(seq, len, s, marks, h, [&](int64_t j, int64_t key) {
    HashedKeys::Slot* slot = &slot_of(h, static_cast<uint64_t>(key));
    if (slot->offset < 0) {
      if (2 * static_cast<uint64_t>(distinct + 1) > h.slots.size()) {
        grow_slots(h);
        slot = &slot_of(h, static_cast<uint64_t>(key));
      }
      *slot = {static_cast<uint64_t>(key), distinct++ << 32};
    }
    slot->offset++;
    window_ids[static_cast<size_t>(j)] = static_cast<uint32_t>(slot->offset >> 32);
    total++;
  });
  std::vector<int64_t> counts(static_cast<size_t>(distinct));
  for (HashedKeys::Slot& slot : h.slots) {
    if (slot.offset < 0) continue;
    counts[static_cast<size_t>(slot.offset >> 32)] = slot.offset & 0xFFFFFFFF;
    slot.offset >>= 32;  // the id
  }
  f->keycode_first_list_count[s] = std::min(distinct, kKeyListCapacity);
  const bool full = distinct >= kKeyListCapacity;
  std::vector<char> trimmed(counts.size(), 0);
  total -= trim_frequent_hashed(weight, full, counts, trimmed, f);

  // One block a key, a trimmed key's empty: its positions, then -1.
  std::vector<int64_t> offsets(counts.size());
  int64_t entries = 0;
  for (size_t id = 0; id < counts.size(); ++id) {
    offsets[id] = entries;
    entries += (trimmed[id] ? 0 : counts[id]) + 1;
  }
  int64_t* list = new (std::nothrow) int64_t[static_cast<size_t>(std::max<int64_t>(entries, 1))];
  KIVO_CHECK_ALLOC(list, "CreateKeyList()");
  for (size_t id = 0; id < counts.size(); ++id) list[offsets[id] + (trimmed[id] ? 0 : counts[id])] = -1;
  std::vector<int64_t> cursor = offsets;
  const int64_t span = gv_motif_span[s];
  for (int64_t j = 0; j < windows; ++j) {
    const uint32_t id = window_ids[static_cast<size_t>(j)];
    if (id != kNotIndexed && !trimmed[id]) list[cursor[id]++] = j + span;
  }
  const int filter_bits = 64 - h.shift + 3;
  h.filter_shift = 64 - filter_bits;
  h.filter.assign((size_t{1} << filter_bits) / 64 + 1, 0);
  for (HashedKeys::Slot& slot : h.slots) {
    if (slot.offset < 0) continue;
    slot.offset = offsets[static_cast<size_t>(slot.offset)];
    const uint64_t bit = filter_bit(h, slot.key);
    h.filter[bit >> 6] |= uint64_t{1} << (bit & 63);
  }

  h.last_key = (uint64_t{1} << weight) - 1;
  // a sparse call keeps the last full-layout call's entry after the last key; a full one
  // ends the last key's range at its block's end
  h.last_key_next = full ? -1 : carry.last_entry;
  h.entries = entries;
  if (full) f->index_carry[s] = {true, total + 1};
  *size_in_bytes = 8 * total + 8;
  return list;
}

}  // namespace

IndexChoice index_choice = IndexChoice::kBySize;

bool hashed_index(int64_t weight, int64_t len) {
  if (index_choice != IndexChoice::kBySize) return index_choice == IndexChoice::kHashed;
  if (weight <= kDirectKeyWeight) return false;
  if (weight > kHashedKeyWeight) return true;
  return (int64_t{1} << weight) > 16 * len;
}

namespace {

// The tables of the packed reading of the seed's keys (SeedCode::packed). A window's key
// is the bits of its letters, each shifted left by the bits of the letters after it in the
// seed: the four letters of a byte give the same bits wherever they stand in it.
void pack_seed(SeedCode& code) {
  code.packed.clear();
  code.packed_bytes = 0;
  if (code.span > 32) return;
  for (int64_t k = 0; k < code.span; ++k)
    for (int c = 0; c < 4; ++c)
      if (code.bits[static_cast<size_t>(32 * k + c)] < 0) return;
  const int bytes = static_cast<int>((code.span + 3) / 4);
  // after[k]: the bits of the letters from k on
  std::vector<int64_t> after(static_cast<size_t>(code.span) + 1, 0);
  for (size_t k = static_cast<size_t>(code.span); k-- > 0;) after[k] = after[k + 1] + code.shift[k];
  code.packed.assign(static_cast<size_t>(256 * bytes), 0);
  for (int j = 0; j < bytes; ++j) {
    for (int byte = 0; byte < 256; ++byte) {
      uint64_t key = 0;
      for (int i = 0; i < 4; ++i) {
        const int64_t k = 4 * j + i;
        if (k >= code.span) break;
        const int c = (byte >> (6 - 2 * i)) & 3;
        const uint64_t b = static_cast<uint64_t>(code.bits[static_cast<size_t>(32 * k + c)]);
        key |= b << after[static_cast<size_t>(k) + 1];
      }
      code.packed[static_cast<size_t>(256 * j + byte)] = key;
    }
  }
  code.packed_bytes = bytes;
}

}  // namespace

SeedCode compile_seed(const std::string& pattern) {
  SeedCode code;
  code.pattern = pattern;
  code.span = static_cast<int64_t>(pattern.size());
  code.bits.assign(pattern.size() * 32, -1);
  code.shift.assign(pattern.size(), 0);
  for (size_t k = 0; k < pattern.size(); ++k) {
    code.shift[k] = character_shift(pattern[k]);
    code.weight += code.shift[k];
    for (int c = 0; c < kLetterCodes; ++c) code.bits[k * 32 + static_cast<size_t>(c)] = character_bits(pattern[k], letter_value[c]);
  }
  pack_seed(code);
  return code;
}

const SeedCode& seed_code(int64_t s) {
  static SeedCode codes[kMaxSeeds];
  SeedCode& code = codes[s];
  if (code.pattern != gp_motif[static_cast<size_t>(s)] || code.bits.size() != code.pattern.size() * 32)
    code = compile_seed(gp_motif[static_cast<size_t>(s)]);
  return code;
}

int64_t seed_key(const uint8_t* seq, int64_t start, int64_t s) {
  return seed_key_coded(seed_code(s), seq, start);
}

int64_t occurrence_entries(int64_t s, int64_t total, const Feature* f) {
  if (f->index_hashed[s]) return f->hashed_keys[s].entries;
  return f->keycode_first_list_count[s] >= kKeyListCapacity ? total + 1 : total + f->keycode_first_list_count[s];
}

int64_t* CreateKeyList(const uint8_t* seq, int64_t len, int64_t s, int64_t* size_in_bytes, Feature* f) {
  const int64_t weight = gv_motif_bitweight[s];
  f->index_hashed[s] = index_choice == IndexChoice::kAlternate ? !f->index_hashed[s] : hashed_index(weight, len);
  if (f->index_hashed[s]) return create_hashed_key_list(seq, len, s, size_in_bytes, f);
  const int64_t n = int64_t{1} << weight;
  const int64_t w = gv_motif_span[s];
  std::vector<int64_t>& listed = f->keycode_first_list_pos[s];
  if (listed.size() < static_cast<size_t>(kKeyListCapacity)) listed.resize(kKeyListCapacity);

  reset_tables(s, n, weight, f);
  continue_strand_state(s, n, weight, f);
  std::vector<int64_t>& first = f->keycode_first[s];
  std::vector<int64_t>& bucket = f->keycode_bucket[s];
  std::vector<int64_t>& count = f->keycode_count[s];

  // A first reading counts the keys (and notes each window's key); once every block's
  // place is known a second reading puts the ends in, in increasing order within each key.
  // window_key: per window, its key, or -1 when it takes no part (the direct tables of a
  // key too wide for 31 bits would take 48 GB: their creation above fails first).
  std::vector<int32_t> window_key;
  try {
    window_key.resize(static_cast<size_t>(std::max<int64_t>(len - w + 1, 0)));
  } catch (const std::bad_alloc&) {
    allocation_failed("list", "CreateKeyList()");
  }
  int64_t& nlisted = f->keycode_first_list_count[s];
  nlisted = 0;
  int64_t total = 0;

  const SeedCode& code = seed_code(s);
  // The tables are read at random, far beyond the caches: the keys of a block of windows
  // are computed first and their entries fetched, then the windows are counted in order.
  constexpr int64_t kBlock = 64;
  int64_t keys[kBlock];
  for (int64_t j = 0; j + w <= len; ++j) {
    if (j % kBlock == 0) {
      const int64_t in_block = std::min(kBlock, len - w + 1 - j);
      window_keys(code, seq, len, j, in_block, keys, kNoKey);
      for (int64_t b = 0; b < in_block; ++b) {
        if (keys[b] == kNoKey) continue;
        __builtin_prefetch(&first[static_cast<size_t>(keys[b])], 1);
        __builtin_prefetch(&bucket[static_cast<size_t>(keys[b])], 1);
        __builtin_prefetch(&count[static_cast<size_t>(keys[b])], 1);
      }
    }
    const int64_t key = keys[j % kBlock];
    window_key[static_cast<size_t>(j)] = -1;
    if (key == kNoKey) continue;
    const int64_t e = j + w;
    int64_t& fk = first[static_cast<size_t>(key)];
    if (fk == -2) continue;  // low-complexity key, never indexed
    if (fk == -1) {
      fk = e;
      // The count stops at the capacity: the list is then incomplete.
      if (nlisted <= kKeyListCapacity - 1) listed[static_cast<size_t>(nlisted++)] = key;
    }
    window_key[static_cast<size_t>(j)] = static_cast<int32_t>(key);
    bucket[static_cast<size_t>(key)] = e;
    count[static_cast<size_t>(key)]++;
    total++;
  }

  const bool full = nlisted >= kKeyListCapacity;
  total -= trim_frequent_keys(s, n, full, f);

  // The blocks: in key order for the full layout, in the order the keys were first met
  // otherwise, each of these ending with -1. While the ends go in, the bucket of a key
  // holds where its next end goes; a trimmed key keeps an empty block and its bucket, the
  // last end, is flipped below zero to say that it takes none.
  const int64_t entries = full ? total + 1 : total + nlisted;
  int64_t* listcompress = new (std::nothrow) int64_t[static_cast<size_t>(std::max<int64_t>(entries, 1))];
  KIVO_CHECK_ALLOC(listcompress, "CreateKeyList()");
  int64_t o = 0;
  auto place_block = [&](int64_t key) {
    const size_t k = static_cast<size_t>(key);
    const int64_t start = first[k];
    first[k] = o;
    if (start >= 0) {
      bucket[k] = o;
      o += count[k];
    } else if (count[k] > 0) {
      bucket[k] = -bucket[k] - 1;
    }
  };
  if (full) {
    for (int64_t key = 0; key < n; ++key) place_block(key);
    listcompress[o] = -1;
    first[static_cast<size_t>(n)] = total + 1;
    // every key now holds an offset: the marks are gone for the rest of the strand
    f->key_marks[s] = false;
    f->index_carry[s] = {true, total + 1};
  } else {
    for (int64_t idx = 0; idx < nlisted; ++idx) {
      place_block(listed[static_cast<size_t>(idx)]);
      listcompress[o++] = -1;
    }
  }
  constexpr int64_t kAhead = 32;
  for (int64_t j = 0; j + w <= len; ++j) {
    if (j + kAhead + w <= len && window_key[static_cast<size_t>(j + kAhead)] >= 0)
      __builtin_prefetch(&bucket[static_cast<size_t>(window_key[static_cast<size_t>(j + kAhead)])], 1);
    const int32_t key = window_key[static_cast<size_t>(j)];
    if (key < 0) continue;
    int64_t& at = bucket[static_cast<size_t>(key)];
    if (at >= 0) listcompress[at++] = j + w;
  }
  // Each bucket goes back to the last end of its key.
  auto restore_bucket = [&](int64_t key) {
    const size_t k = static_cast<size_t>(key);
    if (count[k] == 0) return;
    bucket[k] = bucket[k] < 0 ? -bucket[k] - 1 : listcompress[bucket[k] - 1];
  };
  if (full) {
    for (int64_t key = 0; key < n; ++key) restore_bucket(key);
  } else {
    for (int64_t idx = 0; idx < nlisted; ++idx) restore_bucket(listed[static_cast<size_t>(idx)]);
  }
  f->direct_listed_count[s] = nlisted;
  *size_in_bytes = 8 * total + 8;
  return listcompress;
}
