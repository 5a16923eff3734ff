#include "ui/editor/UserSettings.h"

#include "processor/NumberText.h"
#include "processor/XmlGuard.h"

namespace vellumbrix::ui
{
namespace
{
// The framework's properties format: root "PROPERTIES", one "VALUE" per key with "name" and "val".
constexpr const char* rootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";
constexpr const char* lessonDoneKey = "lessonDone";

// The settings as XML, or nothing when the file is missing, too large, unsafe to parse or not ours.
std::unique_ptr<juce::XmlElement> readSettings()
{
    const auto settings = UserSettings::file();
    if (!settings.existsAsFile() || settings.getSize() > (juce::int64)kMaxXmlBytes)
        return nullptr;
    const auto text = settings.loadFileAsString();
    if (!isXmlSafeToParse (text))
        return nullptr;
    auto xml = juce::parseXML (text);
    if (xml == nullptr || !xml->hasTagName (rootTag))
        return nullptr;
    return xml;
}

juce::XmlElement* findValue (juce::XmlElement& root, const juce::String& key)
{
    for (auto* value : root.getChildWithTagNameIterator (valueTag))
        if (value->getStringAttribute (nameAttribute) == key)
            return value;
    return nullptr;
}

bool isOn (const juce::XmlElement* value)
{
    if (value == nullptr)
        return false;
    const auto number = readIntegerText (value->getStringAttribute (valueAttribute));
    return number.has_value() && *number != 0;
}
} // namespace

juce::File UserSettings::file()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's own folders ignore XDG_CONFIG_HOME and put a named folder straight into the home.
    const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto config =
        juce::File::isAbsolutePath (configured)
            ? juce::File (configured)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return config.getChildFile ("Quilmora").getChildFile ("Vellumbrix EQ.settings");
#elif JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support/Quilmora/Vellumbrix EQ.settings");
#else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quilmora/Vellumbrix EQ.settings");
#endif
}

bool UserSettings::lessonDone()
{
    const auto xml = readSettings();
    return xml != nullptr && isOn (findValue (*xml, lessonDoneKey));
}

bool UserSettings::markLessonDone()
{
    // A file we cannot read is replaced: it held nothing we could use.
    auto xml = readSettings();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (rootTag);

    auto* value = findValue (*xml, lessonDoneKey);
    if (value != nullptr && value->getStringAttribute (valueAttribute) == "1")
        return true;
    if (value == nullptr)
    {
        value = xml->createNewChildElement (valueTag);
        value->setAttribute (nameAttribute, lessonDoneKey);
    }
    value->setAttribute (valueAttribute, "1");

    const auto settings = file();
    return settings.getParentDirectory().createDirectory().wasOk() && xml->writeTo (settings);
}
} // namespace vellumbrix::ui
