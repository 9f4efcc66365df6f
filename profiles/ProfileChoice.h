#pragma once

#include "profiles/OutputProfile.h"

#include <QString>
#include <QStringList>
#include <optional>

class ProfileStore;

// Choosing a profile and its options by value rather than from the panels' lists, as a
// command line or a stored batch does: the same choices the panels offer, no others.

struct ChosenProfile {
    QString name;
    OutputProfile profile;
};

// The first profile whose files end in the extension (lower case, without the dot).
std::optional<ChosenProfile> ProfileForExtension(const ProfileStore& profiles,
                                                 const QString& extension);

// Every extension the profiles write, each once, in the profiles' order.
QStringList OutputExtensions(const ProfileStore& profiles);

// Why a value given for one of the profile's option fields cannot be used: the choices the
// field offers, each once, in the panels' order. None when the value is empty (the profile's
// default) or one of the choices.
std::optional<QStringList> RefusedOptionChoice(const OutputProfile& profile, int field,
                                               const QString& value);
