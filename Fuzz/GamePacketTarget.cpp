// Game data objects read through the game-specific packet registry. The first byte's lowest bit
// says whether the packet is read as a response; the rest is the packet. The registry knows a
// request and a response form of type 7 and a request form of type -2, as a game would register
// them. What is read is written back, and the written form must read back to the same object.
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/GamePacketHandler.h"

#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <memory>
#include <string>

using namespace Korvanesh;

namespace {

class ChatRequest final : public BaseGameSpecificRequestPacket {
public:
    ChatRequest(int32_t channel, std::string text)
        : BaseGameSpecificRequestPacket(7), Channel(channel), Text(std::move(text)) {}
    int32_t Channel;
    std::string Text;
};

class ChatResponse final : public BaseGameSpecificResponsePacket {
public:
    explicit ChatResponse(float delay) : BaseGameSpecificResponsePacket(7), Delay(delay) {}
    float Delay;
};

class PingRequest final : public BaseGameSpecificRequestPacket {
public:
    PingRequest() : BaseGameSpecificRequestPacket(-2) {}
};

class ChatRequestFactory final : public BaseGameSpecificPacketFactory {
public:
    ChatRequestFactory() : BaseGameSpecificPacketFactory(7, true) {}
    bool SerializeToPacket(GameSpecificPacketData* data, sf::Packet& packet) override {
        const auto& chat = static_cast<const ChatRequest&>(*data->RequestBaseData);
        packet << chat.Channel << chat.Text;
        return true;
    }
    std::shared_ptr<GameSpecificPacketData> UnserializeFromPacket(sf::Packet& packet) override {
        int32_t channel = 0;
        std::string text;
        if (!(packet >> channel >> text))
            throw InvalidArgument("chat request body cut short");
        return std::make_shared<GameSpecificPacketData>(
            std::make_unique<ChatRequest>(channel, text));
    }
};

class ChatResponseFactory final : public BaseGameSpecificPacketFactory {
public:
    ChatResponseFactory() : BaseGameSpecificPacketFactory(7, false) {}
    bool SerializeToPacket(GameSpecificPacketData* data, sf::Packet& packet) override {
        packet << static_cast<const ChatResponse&>(*data->ResponseBaseData).Delay;
        return true;
    }
    std::shared_ptr<GameSpecificPacketData> UnserializeFromPacket(sf::Packet& packet) override {
        float delay = 0;
        if (!(packet >> delay))
            throw InvalidArgument("chat response body cut short");
        return std::make_shared<GameSpecificPacketData>(std::make_unique<ChatResponse>(delay));
    }
};

class PingRequestFactory final : public BaseGameSpecificPacketFactory {
public:
    PingRequestFactory() : BaseGameSpecificPacketFactory(-2, true) {}
    bool SerializeToPacket(GameSpecificPacketData*, sf::Packet&) override { return true; }
    std::shared_ptr<GameSpecificPacketData> UnserializeFromPacket(sf::Packet&) override {
        return std::make_shared<GameSpecificPacketData>(std::make_unique<PingRequest>());
    }
};

//! The object's body as bytes, so that two objects compare whatever their type
std::string BodyBytes(GameSpecificPacketHandler& registry, GameSpecificPacketData& data) {
    sf::Packet packet;
    registry.PassGameSpecificDataToPacket(&data, packet);
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

struct Setup {
    Setup() {
        Registry.RegisterNewTypeFactory(std::make_shared<ChatRequestFactory>());
        Registry.RegisterNewTypeFactory(std::make_shared<ChatResponseFactory>());
        Registry.RegisterNewTypeFactory(std::make_shared<PingRequestFactory>());
    }

    // The reader warns about heads it cannot use; nobody reads them here
    Logger Log{"/dev/null"};
    GameSpecificPacketHandler Registry;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0)
        return 0;

    const bool response = (data[0] & 1) != 0;
    sf::Packet packet;
    packet.append(data + 1, size - 1);

    std::shared_ptr<GameSpecificPacketData> read;
    try {
        read = setup.Registry.ReadGameSpecificPacketFromPacket(response, packet);
    } catch (const InvalidAccess&) {
        // A head cut short
        return 0;
    } catch (const InvalidArgument&) {
        // A body cut short
        return 0;
    }
    if (!read)
        return 0;

    Fuzz::Expect(read->IsRequest == !response, "the object has the packet's form");

    const std::string written = BodyBytes(setup.Registry, *read);
    sf::Packet again;
    again.append(written.data(), written.size());
    const auto reread = setup.Registry.ReadGameSpecificPacketFromPacket(response, again);
    Fuzz::Expect(reread != nullptr, "the written object reads back");
    Fuzz::Expect(reread->TypeIDNumber == read->TypeIDNumber, "the type number survives");
    Fuzz::Expect(BodyBytes(setup.Registry, *reread) == written, "the object survives");
    return 0;
}
