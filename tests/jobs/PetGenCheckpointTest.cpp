/*
 * Pins down two promises of a pet-generation checkpoint: equal requests give an equal fingerprint,
 * and the JSON form survives a round trip but refuses damaged input. The fingerprint tests compare
 * with fixed digests, so a changed recipe fails here even if it agrees with itself. The codec
 * tests encode one shared sample, alter or cut the bytes and decode them again.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "jobs/PetGenCheckpoint.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// Both error fields are set and the last field, the image hash, is not, so a round trip covers
// present and absent optionals. The quarter second has an exact binary form, so the stamp can be
// compared for equality.
PetGenCheckpoint sample() {
    return PetGenCheckpoint{"fp",        "custom-a", "Mochi",       "lazy cat", "pixel",    "calm",      "",
                            "pack_done", {"idle"},   1767603600.25, "timeout",  "生成超时", std::nullopt};
}

}  // namespace

TEST(PetGenCheckpoint, FingerprintExamples) {
    // A photo that does not exist, at a ten-character path.
    EXPECT_EQ(PetGenCheckpoint::fingerprintOf("  cute ", "calm", "", "/zqx/a.png"),
              "850c92247d07165845245212");

    test::TempHome home;
    const QString abc = home.write("photos/abc.jpg", "abc");
    EXPECT_EQ(PetGenCheckpoint::imageContentHashOf("abc"), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(PetGenCheckpoint::imageContentHashOfFile(abc), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(PetGenCheckpoint::fingerprintOf("  cute ", "calm", "", abc), "2b83cf7e747777eb7bc665c3");
    // Blanks, tabs and newlines are trimmed at the ends, and an all-blank third argument equals an
    // empty one. A space inside a word still changes the digest, as the next check shows.
    EXPECT_EQ(PetGenCheckpoint::fingerprintOf("\ncute\t", " calm", "  ", abc), "2b83cf7e747777eb7bc665c3");
    EXPECT_NE(PetGenCheckpoint::fingerprintOf("cu te", "calm", "", abc), "2b83cf7e747777eb7bc665c3");
    // The same bytes elsewhere are the same photo.
    EXPECT_EQ(PetGenCheckpoint::fingerprintOf("cute", "calm", "", home.write("other/place/x.png", "abc")),
              "2b83cf7e747777eb7bc665c3");
    EXPECT_NE(PetGenCheckpoint::fingerprintOf("cute", "calm", "", abc, "restyle-v7"),
              "2b83cf7e747777eb7bc665c3");
}

// In the last check "/zqx/%2.png" is 11 characters long. If the length were filled in for that
// "%2", the name would turn into 11.png and the two fingerprints would collide.
TEST(PetGenCheckpoint, UnreadablePhotoCountsByNameAndPathLength) {
    test::TempHome home;
    // Nothing is written here, so this photo is missing. The empty file and the folder below have
    // the same name and path length, and must give the same fingerprint.
    const QString fp = PetGenCheckpoint::fingerprintOf("s", "p", "e", home.file("a/photo.png"));
    EXPECT_EQ(PetGenCheckpoint::fingerprintOf("s", "p", "e", home.write("b/photo.png", "")), fp);  // empty
    EXPECT_EQ(PetGenCheckpoint::imageContentHashOfFile(home.file("b/photo.png")), std::nullopt);
    EXPECT_EQ(PetGenCheckpoint::imageContentHashOfFile(home.file("a/photo.png")), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(home.file("c/photo.png")));
    EXPECT_EQ(PetGenCheckpoint::fingerprintOf("s", "p", "e", home.file("c/photo.png")), fp);  // a folder
    // One more character in the path changes the length; the check after it keeps the length and
    // changes the name.
    EXPECT_NE(PetGenCheckpoint::fingerprintOf("s", "p", "e", home.file("dd/photo.png")), fp);
    EXPECT_NE(PetGenCheckpoint::fingerprintOf("s", "p", "e", home.file("a/photo.jpg")), fp);
    // The length is counted in characters as a reader sees them: q with a combining accent is one.
    EXPECT_EQ(PetGenCheckpoint::fingerprintOf("  cute ", "calm", "", QString::fromUtf8("/zq\u0301x/a.png")),
              "850c92247d07165845245212");
    // A "%2" in the file name stays as it is.
    EXPECT_NE(PetGenCheckpoint::fingerprintOf("s", "p", "e", "/zqx/%2.png"),
              PetGenCheckpoint::fingerprintOf("s", "p", "e", "/zqx/11.png"));
}

TEST(PetGenCheckpoint, EncodesFieldsInOrderWithoutAbsentOptionals) {
    PetGenCheckpoint c = sample();
    c.lastErrorCode.reset();
    c.lastErrorMessage.reset();
    const QByteArray bytes = c.encode();
    EXPECT_FALSE(bytes.contains('\n'));
    // Key order is checked on the raw bytes, because QJsonObject sorts its keys and the parsed
    // object no longer shows it.
    EXPECT_TRUE(bytes.startsWith(R"({"fingerprint":"fp","personaId":"custom-a","name":"Mochi",)"))
        << bytes.constData();
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    // 13 fields less the three optionals.
    EXPECT_EQ(o.keys().size(), 10);
    for (const char* key : {"lastErrorCode", "lastErrorMessage", "imageContentHash"}) {
        EXPECT_FALSE(o.contains(key)) << key;
    }
    EXPECT_EQ(o.value("updatedAt").toDouble(), 1767603600.25);

    const auto back = PetGenCheckpoint::decode(sample().encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, sample());
}

TEST(PetGenCheckpoint, StrictDecoding) {
    const QJsonObject good = QJsonDocument::fromJson(sample().encode()).object();
    // Gives the good checkpoint with one key replaced, or removed if the value is undefined, so
    // such a row differs from a loadable checkpoint in that key alone.
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = good;
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        return QJsonDocument(o).toJson();
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
    };
    const Case cases[] = {
        {"no updatedAt", with("updatedAt", QJsonValue::Undefined), false},
        {"updatedAt as text", with("updatedAt", "1767603600"), false},
        {"frame sets as a string", with("completedFrameSets", "idle"), false},
        {"a frame set that is no string", with("completedFrameSets", QJsonArray{"idle", 3}), false},
        {"no stage", with("stage", QJsonValue::Undefined), false},
        {"name as null", with("name", QJsonValue::Null), false},
        {"error code as a number", with("lastErrorCode", 5), false},
        {"not an object", "[1,2]", false},
        {"cut short", sample().encode().chopped(3), false},
        {"an unknown key", with("future", QJsonObject{{"x", 1}}), true},
        {"a null optional", with("imageContentHash", QJsonValue::Null), true},
        {"an absent optional", with("lastErrorMessage", QJsonValue::Undefined), true},
    };
    for (const auto& c : cases) {
        const auto decoded = PetGenCheckpoint::decode(c.bytes);
        EXPECT_EQ(decoded.has_value(), c.loads) << c.name;
        if (!decoded) {
            EXPECT_TRUE(decoded.error().is(ErrorSource::decoding)) << c.name;
        }
    }
    // The message has to quote the key at fault, so that a log line tells which field was missing.
    const auto missing = PetGenCheckpoint::decode(with("stage", QJsonValue::Undefined));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message.contains("\"stage\"")) << missing.error().message.toStdString();
}
