/*
 * Loads profile text into two name-keyed maps, one holding option lists in written order and one
 * holding them as sets, and records which loaded text each profile came from. A profile's fields
 * gather over its lines and are stored at its END line. FillOptions copies a profile's defaults
 * into a task's options, CommonOptions intersects the choices of several profiles, and
 * ProfileNames orders names by the text they came from.
 */
#include "profiles/ProfileStore.h"

#include "profiles/BuiltinProfiles.h"
#include "profiles/ProfileLine.h"
#include "tasks/ConversionOptions.h"

#include <algorithm>
#include <iterator>

namespace {

int OptionKeyIndex(const QString& key) {
    for (size_t i = 0; i < kProfileOptionKeys.size(); ++i) {
        // Keys match case-insensitively; the index returned is the option field number, in
        // kProfileOptionKeys' order.
        if (key.compare(QLatin1String(kProfileOptionKeys[i]), Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool KeyIs(const QString& key, const char* name) {
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

void ProfileStore::LoadBuiltinProfiles() {
    // The built-in text is loaded first, so its profiles get text number 0 and sort first in
    // ProfileNames.
    m_strDefaultProfile = QStringLiteral("MP3 - MPEG Layer-3 (*.mp3)");
    LoadProfileText(QString::fromUtf8(BuiltinProfileText));
    LoadProfileText(QString::fromUtf8(ExtendedProfileText));
}

void ProfileStore::LoadProfileText(const QString& text) {
    OutputProfile profile;
    ProfileOptionSets sets;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const ProfileLine line = ParseProfileLine(rawLine);
        // value(0) gives an empty string for a line without values instead of failing.
        const QString first = line.Values.value(0);
        if (KeyIs(line.Key, "ProfileName")) {
            profile.ProfileName = sets.ProfileName = first;
        } else if (KeyIs(line.Key, "Type")) {
            profile.Type = sets.Type = first;
        } else if (KeyIs(line.Key, "ConvParam")) {
            profile.ConvParam = sets.ConvParam = first;
        } else if (const int index = OptionKeyIndex(line.Key); index >= 0) {
            profile.Options[index] = line.Values;
            sets.Options[index] = line.ValueSet;
        } else if (KeyIs(line.Key, "END")) {
            // try_emplace keeps the first profile of a name, so a later text cannot replace a
            // built-in profile with the same name.
            m_mapProfiles.try_emplace(profile.ProfileName, profile);
            m_mapOptionSets.try_emplace(sets.ProfileName, sets);
            m_textOf.try_emplace(profile.ProfileName, m_textsLoaded);
        }
    }
    // Counted once per call, so every profile from one text shares the same number.
    ++m_textsLoaded;
}

std::optional<OutputProfile> ProfileStore::GetProfile(const QString& name) const {
    const auto it = m_mapProfiles.find(name);
    if (it == m_mapProfiles.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool ProfileStore::FillOptions(const QString& name, ConversionOptions& options) const {
    const auto it = m_mapProfiles.find(name);
    if (it == m_mapProfiles.end()) {
        return false;
    }
    const OutputProfile& profile = it->second;
    options.ProfileName = name;
    options.Type = profile.Type;
    options.ConvParam = profile.ConvParam;
    for (int i = 0; i < kOptionStringCount; ++i) {
        // An empty option line leaves the task's field as it was.
        if (!profile.Options[i].isEmpty()) {
            options.OptionString(i) = profile.Options[i].first();
        }
    }
    return true;
}

OutputProfile ProfileStore::CommonOptions(const QStringList& names) const {
    // Names go into a set, so duplicates count once and order does not matter; unknown names are
    // skipped.
    std::set<QString> wanted(names.begin(), names.end());
    ProfileOptionSets common;
    bool first = true;
    for (const QString& name : wanted) {
        const auto it = m_mapOptionSets.find(name);
        if (it == m_mapOptionSets.end()) {
            continue;
        }
        if (first) {
            // The first known profile in sorted name order supplies the result's name, conversion
            // parameters and type.
            common = it->second;
            first = false;
            continue;
        }
        for (size_t i = 0; i < common.Options.size(); ++i) {
            std::set<QString> both;
            // std::set is ordinally sorted, so set_intersection works on it directly: {128, 192,
            // 256} and {192, 320} leave {192}.
            std::set_intersection(common.Options[i].begin(), common.Options[i].end(),
                                  it->second.Options[i].begin(), it->second.Options[i].end(),
                                  std::inserter(both, both.end()));
            common.Options[i] = std::move(both);
        }
    }

    OutputProfile result;
    result.ProfileName = common.ProfileName;
    result.ConvParam = common.ConvParam;
    result.Type = common.Type;
    for (size_t i = 0; i < common.Options.size(); ++i) {
        const std::set<QString>& values = common.Options[i];
        // An empty intersection leaves that field's list empty, which offers no choices.
        if (values.empty()) {
            continue;
        }
        const QString autoValue = QStringLiteral("Auto");
        result.Options[i] << (values.count(autoValue) ? autoValue : *values.begin());
        for (const QString& value : values) {
            result.Options[i] << value;
        }
    }
    return result;
}

QStringList ProfileStore::ProfileNames() const {
    QStringList names;
    for (const auto& entry : m_mapProfiles) {
        names << entry.first;
    }
    // A stable sort by text number keeps each text's names in the map's alphabetical order, with
    // the built-in text first. at() needs every name to have a text number, and LoadProfileText
    // stores the number together with the profile.
    std::stable_sort(names.begin(), names.end(), [this](const QString& a, const QString& b) {
        return m_textOf.at(a) < m_textOf.at(b);
    });
    return names;
}
