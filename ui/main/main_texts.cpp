// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/main_texts.h"

namespace {

// Section and key are joined by a slash, so a key read under two sections, such as ksjq under both
// the interface and hint sections, keeps two separate entries.
QString TextKey(const char* section, const char* key) {
    return QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(key);
}

}  // namespace

// Only the keys listed in kMainTextKeys are stored, so Text returns empty for any other key.
void MainTexts::Load(const QString& languageFileName) {
    texts.clear();
    for (const LanguageKey& key : kMainTextKeys) {
        texts.insert(TextKey(key.section, key.key),
                     ReadLanguageTextFrom(languageFileName, QString::fromLatin1(key.section),
                                          QString::fromLatin1(key.key)));
    }
}

QString MainTexts::Text(const char* section, const char* key) const {
    return texts.value(TextKey(section, key));
}

// A key that was read but whose text is empty also gets the fallback.
QString MainTexts::TextOr(const char* section, const char* key, const char* fallback) const {
    const QString text = Text(section, key);
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}
