/*
 * Looks up profiles by file extension and checks option values against a profile's lines. Profiles
 * are walked in ProfileNames order, so the first loaded profile for an extension wins.
 */
#include "profiles/ProfileChoice.h"

#include "profiles/OptionChoices.h"
#include "profiles/ProfileStore.h"

namespace {

QString Extension(const OutputProfile& profile) {
    // Type is read as one leading character followed by the extension, so ".MP3" gives "mp3"; the
    // first character is dropped whatever it is.
    return profile.Type.mid(1).toLower();
}

} // namespace

std::optional<ChosenProfile> ProfileForExtension(const ProfileStore& profiles,
                                                 const QString& extension) {
    for (const QString& name : profiles.ProfileNames()) {
        const std::optional<OutputProfile> profile = profiles.GetProfile(name);
        if (profile && Extension(*profile) == extension) {
            return ChosenProfile{name, *profile};
        }
    }
    return std::nullopt;
}

QStringList OutputExtensions(const ProfileStore& profiles) {
    QStringList extensions;
    for (const QString& name : profiles.ProfileNames()) {
        const std::optional<OutputProfile> profile = profiles.GetProfile(name);
        if (profile && !extensions.contains(Extension(*profile))) {
            extensions << Extension(*profile);
        }
    }
    return extensions;
}

std::optional<QStringList> RefusedOptionChoice(const OutputProfile& profile, int field,
                                               const QString& value) {
    const QStringList& line = profile.Options[static_cast<size_t>(field)];
    // An empty value stands for the default and is always accepted.
    if (value.isEmpty() || IsOptionChoice(line, value)) {
        return std::nullopt;
    }
    QStringList choices = OptionChoices(line);
    // A line may list a value twice; the returned choices hold it once.
    choices.removeDuplicates();
    return choices;
}
