/*
 * Checks the textual form and uniqueness of generated UUIDs, and the tables that turn free text
 * into a file-friendly name and a long id into a short one.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include "core/ids.h"

using namespace tolvex;

TEST(UuidV4, VersionAndVariantBitsAndUniqueness) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = uuidV4();
        EXPECT_TRUE(pattern.match(QString::fromStdString(id)).hasMatch()) << id;
        // insert reports false for a value already in the set, so a repeated id fails here.
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(Slug, Table) {
    struct Case {
        std::string in, out;
    };
    // Replacement counts UTF-16 units: ñ is one unit and gives one underscore, while the emoji is
    // a surrogate pair and gives two. Results stop at 60 characters.
    const std::vector<Case> cases = {
        {"  Mi   API  ", "Mi_API"},
        {"Año/2024", "A_o_2024"},
        {"", "sin-nombre"},
        {"     ", "sin-nombre"},
        {"a\tb", "a_b"},
        {"v1.2-beta_x", "v1.2-beta_x"},
        {"😀", "__"},
        {std::string(61, 'x'), std::string(60, 'x')},
        {std::string(60, 'y'), std::string(60, 'y')},
        {"../../etc/passwd", ".._.._etc_passwd"},
    };
    for (const auto& c : cases) EXPECT_EQ(slug(c.in), c.out) << c.in;
}

TEST(ShortId, Table) {
    EXPECT_EQ(shortId("3f2c1a9e-1111-4222-8333-0123456789ab"), "0123456789ab");
    EXPECT_EQ(shortId("abc"), "abc");
    // Without a dash the first 8 characters are kept; with one, whatever follows the last dash,
    // even if that is nothing.
    EXPECT_EQ(shortId("abcdefghijkl"), "abcdefgh");
    EXPECT_EQ(shortId("x-"), "");
}
