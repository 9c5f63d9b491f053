// The plug-in's own state block inside the block JUCE's hosting classes save for it, to read
// fields of it and to patch it the way a damaged project would hold it. The VST3 host block
// is XML holding the component state in base64; the VST2 one is a bank (fxb) that keeps the
// plug-in's chunk bytes as they are.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>

namespace vtr::test
{

class HostStateBytes
{
public:
    explicit HostStateBytes (const juce::MemoryBlock& hostBlock)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize()))
        {
            if (auto* component = xml->getChildByName ("IComponent"))
            {
                bytes.fromBase64Encoding (component->getAllSubText());
                head = std::move (xml);
                return;
            }
        }

        bytes = hostBlock;
    }

    /** Where the settings record after `path` and its zero byte starts; -1 when the block
        does not name that path. */
    int recordAfter (const juce::String& path) const
    {
        const auto text = path.toStdString();
        const auto* data = static_cast<const char*> (bytes.getData());

        for (size_t at = 0; at + text.size() + 1 <= bytes.getSize(); ++at)
            if (std::memcmp (data + at, text.c_str(), text.size() + 1) == 0)
                return (int) (at + text.size() + 1);

        return -1;
    }

    bool holdsFloatAt (int offset) const { return offset >= 0 && (size_t) offset + 4 <= bytes.getSize(); }

    float floatAt (int offset) const
    {
        float value = 0.0f;

        if (holdsFloatAt (offset))
            std::memcpy (&value, static_cast<const char*> (bytes.getData()) + offset, 4);

        return value;
    }

    void setFloatAt (int offset, float value)
    {
        if (holdsFloatAt (offset))
            std::memcpy (static_cast<char*> (bytes.getData()) + offset, &value, 4);
    }

    /** The host block again, holding the bytes as patched. */
    juce::MemoryBlock hostBlock() const
    {
        if (head == nullptr)
            return bytes;

        auto* component = head->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (bytes.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*head, block);
        return block;
    }

private:
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::XmlElement> head;
};

} // namespace vtr::test
