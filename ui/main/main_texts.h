// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's texts of the active language, read all at once when the language is applied
// and taken from here whenever a message, tooltip, header or status word is shown.

#include <QHash>
#include <QString>

#include "app/language_texts.h"

// The keys the main window reads, in the order it reads them.
inline constexpr LanguageKey kMainTextKeys[] = {
    {kApplicationSection, "name"},
    {kApplicationSection, "version"},
    {kApplicationSection, "url"},
    {kMessageSection, "wj"},
    {kMessageSection, "wj1"},
    {kMessageSection, "wx"},
    {kMessageSection, "qxtjsp"},
    {kMessageSection, "zslgwj"},
    {kMessageSection, "wjwczg"},
    {kMessageSection, "wjwc"},
    {kMessageSection, "sb"},
    {kMessageSection, "wc"},
    {kMessageSection, "jqcg"},
    {kMessageSection, "jqsb"},
    {kMessageSection, "hbcg"},
    {kMessageSection, "hbsb"},
    {kMessageSection, "bnzjhb"},
    {kInterfaceSection, "yy"},
    {kInterfaceSection, "zysybrj"},
    {kInterfaceSection, "donation"},
    {kInterfaceSection, "zb"},
    {kInterfaceSection, "ksjq"},
    {kInterfaceSection, "jsjq"},
    {kInterfaceSection, "jqsj"},
    {kInterfaceSection, "symtwj"},
    {kInterfaceSection, "sywj"},
    {kInterfaceSection, "spjq"},
    {kInterfaceSection, "sphb"},
    {kInterfaceSection, "ywj"},
    {kInterfaceSection, "spgs"},
    {kInterfaceSection, "spcd"},
    {kInterfaceSection, "spdx"},
    {kInterfaceSection, "spzl"},
    {kInterfaceSection, "zl"},
    {kInterfaceSection, "zt"},
    {kHintSection, "hbcygwj"},
    {kHintSection, "djsbzj"},
    {kHintSection, "sc"},
    {kHintSection, "tjspwj"},
    {kHintSection, "ksjq"},
    {kHintSection, "bf"},
    {kHintSection, "zanting"},
    {kHintSection, "bftz"},
    {kHintSection, "szksjqd"},
    {kHintSection, "szjsjqd"},
    {kHintSection, "zjsrsjd"},
    {kInterfaceSection, "tfwj"},
    {kInterfaceSection, "scsywj"},
    {kInterfaceSection, "up"},
    {kInterfaceSection, "down"},
    {kInterfaceSection, "zjjqks"},
    {kMessageSection, "rwytz"},
    {kMessageSection, "sjcw"},
    {kMessageSection, "wkzmjq"},
    {kMessageSection, "wkzmhb"},
    {kMessageSection, "jqht"},
    {kInterfaceSection, "jqan"},
    {kInterfaceSection, "hban"},
    // The cut list and the job queue.
    {kInterfaceSection, "cutliststart"},
    {kInterfaceSection, "cutlistend"},
    {kInterfaceSection, "cutlistlength"},
    {kInterfaceSection, "cutlistup"},
    {kInterfaceSection, "cutlistdown"},
    {kInterfaceSection, "cutlistdelete"},
    {kInterfaceSection, "cutlistexport"},
    {kInterfaceSection, "cutlistimport"},
    {kMessageSection, "cutlistjoin"},
    {kMessageSection, "queuestopall"},
    {kMessageSection, "queueoutcome"},
    {kMessageSection, "queuestopped"},
    {kMessageSection, "queuenotrun"},
    {kMessageSection, "cutlistbadline"},
    {kMessageSection, "cutlistunread"},
    {kMessageSection, "cutlistwritefail"},
    {kHintSection, "cutlistadd"},
};

class MainTexts {
  public:
    // Reads every main-window key from the named language file; missing ones are empty.
    void Load(const QString& languageFileName);
    // The text of a key; empty for a key not read.
    QString Text(const char* section, const char* key) const;
    // The text of a key, or `fallback` (English) when the language has none.
    QString TextOr(const char* section, const char* key, const char* fallback) const;

  private:
    QHash<QString, QString> texts;
};
