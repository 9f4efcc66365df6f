#pragma once

#include "profiles/OutputProfile.h"
#include "profiles/ProfileOptionSets.h"

#include <QStringList>
#include <map>
#include <optional>

struct ConversionOptions;

// Every output profile by name. Names compare case-sensitively and ordinally; the "Convert
// To" list gives each loaded text's profiles in that order, one text after the other.
class ProfileStore {
public:
    void LoadBuiltinProfiles();
    // Adds the profiles of a profile text; a profile whose name is taken is ignored.
    void LoadProfileText(const QString& text);

    std::optional<OutputProfile> GetProfile(const QString& name) const;
    bool FillOptions(const QString& name, ConversionOptions& options) const;
    // What all the named profiles offer; names not in the store are skipped.
    OutputProfile CommonOptions(const QStringList& names) const;

    QStringList ProfileNames() const;
    const QString& DefaultProfileName() const { return m_strDefaultProfile; }

private:
    QString m_strDefaultProfile;
    std::map<QString, OutputProfile> m_mapProfiles;
    std::map<QString, ProfileOptionSets> m_mapOptionSets;
    // Which loaded text each profile came from, counted from 0.
    std::map<QString, int> m_textOf;
    int m_textsLoaded = 0;
};
