#include "library/Identifiers.h"
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

using ombrex::IdentifierBits;
using ombrex::IdentifierTable;

namespace
{
/// The nth identifier whose home slot in a table of 16 is `home`: keys that collide.
IdentifierBits homedAt (size_t home, int nth)
{
    for (uint64_t k = 1;; ++k)
    {
        const IdentifierBits bits { k * 0x100000001b3ull, ~k };
        if ((bits.hash() & 15) == home && nth-- == 0)
            return bits;
    }
}

/// Applies "+key", "-key" to a table and a plain map alike, then checks that every
/// key of the case is found in the table exactly when the map has it, at its position.
struct Model
{
    IdentifierTable table;
    std::map<std::string, IdentifierBits> keys;
    std::map<std::string, uint32_t> expected;
    uint32_t nextPosition = 0;

    void apply (const std::string& op)
    {
        SCOPED_TRACE (op);
        const auto name = op.substr (1);
        const auto& bits = keys.at (name);
        if (op[0] == '+')
        {
            table.add (bits, nextPosition);
            expected.emplace (name, nextPosition); // the first of equal keys stays
            ++nextPosition;
        }
        else
        {
            EXPECT_EQ (table.erase (bits), expected.erase (name) > 0);
        }
        check();
    }

    void check() const
    {
        EXPECT_EQ (table.size(), expected.size());
        for (const auto& [name, bits] : keys)
        {
            const auto it = expected.find (name);
            EXPECT_EQ (table.find (bits), it != expected.end() ? it->second : IdentifierTable::unused) << name;
        }
    }
};
}

// Keys that share home slots, in runs that wrap past the table's end, added and
// erased in the orders that break a careless deletion.
TEST (IdentifierTable, CollidingKeysStayFoundThroughErases)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> ops;
    };
    // a1..a3 share slot 14, b1 is at home in 15, c1 in 0, d1 in 1.
    const Case cases[] = {
        { "a run wrapping past the end", { "+a1", "+a2", "+a3", "+b1", "+c1", "+d1" } },
        { "erasing the head of a run", { "+a1", "+a2", "+a3", "-a1", "+a1" } },
        { "erasing inside a wrapped run", { "+a1", "+a2", "+b1", "+c1", "+d1", "-a2", "-b1", "+a3" } },
        { "an entry at its home stays while others shift past it", { "+a1", "+c1", "+a2", "+a3", "-a1", "-a2" } },
        { "erasing what is not there", { "-a1", "+a1", "-a2", "-a1", "-a1" } },
        { "the first of equal keys stays", { "+a1", "+a1", "-a1", "+a1", "+a1" } },
        { "emptied and filled again", { "+a1", "+a2", "+a3", "+b1", "-a3", "-a2", "-b1", "-a1", "+b1", "+a3" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Model model;
        model.table.reset (0);
        ASSERT_EQ (model.table.capacity(), 16u);
        model.keys = { { "a1", homedAt (14, 0) }, { "a2", homedAt (14, 1) }, { "a3", homedAt (14, 2) },
                       { "b1", homedAt (15, 0) }, { "c1", homedAt (0, 0) },  { "d1", homedAt (1, 0) } };
        for (const auto& op : c.ops)
            model.apply (op);
        ASSERT_EQ (model.table.capacity(), 16u); // the collisions really happened in one table
    }
}

// Growing from empty past many doublings, with erases mixed in: every key present
// is found where it was put, every other one is not, and the table stays at most
// half full in a power-of-two size.
TEST (IdentifierTable, GrowsAndErasesAgainstAPlainMap)
{
    std::mt19937_64 random (7);
    Model model;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
    {
        names.push_back ("k" + std::to_string (i));
        model.keys[names.back()] = { random(), random() };
    }
    // Two keys whose words are swapped, and one a single bit apart, must not meet.
    model.keys["swapped"] = { model.keys["k0"].low, model.keys["k0"].high };
    model.keys["near"] = { model.keys["k1"].high, model.keys["k1"].low ^ 1 };

    std::uniform_int_distribution<size_t> pick (0, names.size() - 1);
    for (int step = 0; step < 6000; ++step)
    {
        const auto& name = names[pick (random)];
        const bool erase = step % 3 == 2;
        const auto& bits = model.keys[name];
        if (erase)
        {
            EXPECT_EQ (model.table.erase (bits), model.expected.erase (name) > 0);
        }
        else
        {
            model.table.add (bits, model.nextPosition);
            model.expected.emplace (name, model.nextPosition++);
        }
        const auto capacity = model.table.capacity();
        ASSERT_EQ (capacity & (capacity - 1), 0u);
        ASSERT_LE (model.table.size() * 2, capacity);
    }
    model.check();
    EXPECT_GT (model.table.capacity(), 1024u);

    IdentifierTable untouched;
    EXPECT_EQ (untouched.find (model.keys["k0"]), IdentifierTable::unused);
    EXPECT_FALSE (untouched.erase (model.keys["k0"]));
}
