// The network handler's master-server query: the list fetch, the stored list file and the
// identification of each listed master server
#include "Networking/NetworkHandler.h"

#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Logger.h"
#include "Networking/ConfigurationValue.h"
#include "Networking/Connection.h"
#include "Networking/HostName.h"
#include "Networking/MasterServerList.h"
#include "Networking/RequestMessages.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Utility/ComplainOnce.h"

#include <curl/curl.h>
#include <pthread.h>

#include <memory>

namespace Korvanesh {
namespace {

//! The whole list request, from connecting to the last byte of the answer
constexpr long LIST_FETCH_TIMEOUT_MS = 2000;

enum class LIST_FETCH : uint8_t { Answered, Failed, TooLarge };

//! The answer's body as it comes, up to the list's size bound
struct ListBody {
    std::string Text;
    bool TooLarge = false;
};

size_t AppendToBody(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<ListBody*>(target);
    const size_t bytes = size * count;
    if (body.Text.size() + bytes > MAX_MASTER_SERVER_LIST_BYTES) {
        // Taking less than was given ends the transfer
        body.TooLarge = true;
        return 0;
    }
    body.Text.append(data, bytes);
    return bytes;
}

//! GETs the page from the list host ("host", "host:port" or a URL without a path) over HTTP;
//! Answered once a complete answer came within the time-out, with status the HTTP status
LIST_FETCH FetchListPage(const std::string& host, const std::string& page, long& status,
                         ListBody& body) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> request(curl_easy_init(),
                                                                      &curl_easy_cleanup);
    if (!request)
        return LIST_FETCH::Failed;

    const std::string url =
        (host.find("://") == std::string::npos ? "http://" + host : host) + page;
    curl_easy_setopt(request.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(request.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(request.get(), CURLOPT_TIMEOUT_MS, LIST_FETCH_TIMEOUT_MS);
    // Time-outs without signals, as other threads run
    curl_easy_setopt(request.get(), CURLOPT_NOSIGNAL, 1L);
    // An answer that announces a larger body is refused before it comes
    curl_easy_setopt(request.get(), CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(MAX_MASTER_SERVER_LIST_BYTES));
    curl_easy_setopt(request.get(), CURLOPT_WRITEFUNCTION, &AppendToBody);
    curl_easy_setopt(request.get(), CURLOPT_WRITEDATA, &body);

    const CURLcode result = curl_easy_perform(request.get());
    if (body.TooLarge || result == CURLE_FILESIZE_EXCEEDED)
        return LIST_FETCH::TooLarge;
    if (result != CURLE_OK)
        return LIST_FETCH::Failed;
    curl_easy_getinfo(request.get(), CURLINFO_RESPONSE_CODE, &status);
    return LIST_FETCH::Answered;
}

void NameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

} // namespace

//! One query's promise; only the network thread touches it, under the handler lock
struct NetworkHandler::MasterServerQuery {
    std::shared_ptr<std::promise<std::string>> Promise;
    bool Fulfilled = false;
};

std::shared_ptr<std::promise<std::string>>
NetworkHandler::QueryMasterServer(const MasterServerInformation& info) {
    // The earlier query's threads read the stored information, so it changes only after them
    if (MasterServerQueryThread.joinable())
        MasterServerQueryThread.join();

    StoredMasterServerInfo = info;
    auto query = std::make_shared<MasterServerQuery>();
    query->Promise = std::make_shared<std::promise<std::string>>();
    CloseMasterServerConnection = false;

    {
        std::lock_guard<std::mutex> state(QueryStateMutex);
        QueryRunning = true;
    }
    MasterServerQueryThread = std::thread(&NetworkHandler::GetMasterServerList, this, query);
    return query->Promise;
}

bool NetworkHandler::WaitForMasterServerQuery(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> state(QueryStateMutex);
    return QueryEnded.wait_for(state, timeout, [this] { return !QueryRunning; });
}

void NetworkHandler::_EndMasterServerQuery() {
    std::lock_guard<std::mutex> state(QueryStateMutex);
    QueryRunning = false;
    QueryEnded.notify_all();
}

void NetworkHandler::GetMasterServerList(std::shared_ptr<MasterServerQuery> query) {
    NameThisThread("Kor_MasterQuery");

    std::thread fetch(&NetworkHandler::_FetchMasterServerList, this);
    const auto waitforfetch = [&fetch] {
        if (fetch.joinable())
            fetch.join();
    };

    if (!_LoadMasterServerList()) {
        Logger::Log().Info(
            "NetworkHandler: no stored list of master servers, waiting for the update to finish");
        waitforfetch();
    }

    if (CloseMasterServerConnection) {
        waitforfetch();
        _EndMasterServerQuery();
        return;
    }

    bool forcelocalhost = false;
    ReadConfigurationValue<bool>("MasterServerForceLocalhost", forcelocalhost);

    // The fetch may replace the list meanwhile: its length is read anew for every entry
    for (size_t index = 0;; ++index) {
        std::string address;
        {
            Lock guard(Mutex);
            if (index >= MasterServerList.size())
                break;
            address = *MasterServerList[index];
        }

        if (forcelocalhost) {
            ComplainOnce::PrintWarningOnce(
                "MasterServerForceLocalhostOn",
                "Master server list forced to use localhost as address, might not be what you "
                "want");
            const size_t colon = address.find(':', 1);
            if (colon == std::string::npos) {
                Logger::Log().Warning("GetMasterServerList: got an empty response");
                continue;
            }
            address = "localhost" + address.substr(colon);
        }

        if (CloseMasterServerConnection) {
            waitforfetch();
            _EndMasterServerQuery();
            return;
        }

        _TryMasterServer(address, query);
    }

    waitforfetch();
    _SaveMasterServerList();
    query.reset();
    _EndMasterServerQuery();
}

void NetworkHandler::_FetchMasterServerList() {
    NameThisThread("Kor_MasterFetch");
    Logger::Log().Info("NetworkHandler: Fetching new master server list...");

    long status = 0;
    ListBody body;
    const LIST_FETCH fetched = FetchListPage(StoredMasterServerInfo.MasterListHost,
                                             StoredMasterServerInfo.MasterListPage, status, body);

    if (CloseMasterServerConnection)
        return;

    if (fetched == LIST_FETCH::TooLarge) {
        Logger::Log().Error("NetworkHandler: the master server list is larger than " +
                            std::to_string(MAX_MASTER_SERVER_LIST_BYTES) +
                            " bytes, using the old list");
        return;
    }
    if (fetched != LIST_FETCH::Answered || status != 200) {
        Logger::Log().Error(
            "NetworkHandler: failed to update the master server list, using the old list");
        return;
    }

    const std::vector<std::string> addresses = ReadMasterServerListText(body.Text);
    if (addresses.empty()) {
        Logger::Log().Warning(
            "NetworkHandler: retrieved an empty list of master servers, not updated");
        return;
    }

    if (CloseMasterServerConnection)
        return;

    Lock guard(Mutex);
    MasterServerList.clear();
    for (const auto& address : addresses)
        MasterServerList.push_back(std::make_shared<std::string>(address));

    Logger::Log().Info("NetworkHandler: Successfully fetched a master server list:");
    for (const auto& address : addresses)
        Logger::Log().Write("\t> " + address);
}

bool NetworkHandler::_LoadMasterServerList() {
    const std::string& path = StoredMasterServerInfo.MasterListFile;
    if (path.empty())
        return false;

    // The file holds what was fetched from outside, so it may hold data only
    const auto file =
        ObjectFileProcessor::ProcessObjectFile(path, &Logger::Log(), OBJECTFILE_READ_DATA_ONLY);
    if (!file)
        return false;

    const NamedVariableList* stored = file->GetVariables()->GetValueDirectRaw("MasterServers");
    if (!stored)
        return false;

    std::vector<std::string> texts;
    for (const VariableBlock* value : stored->GetValues()) {
        texts.push_back(value->IsConvertibleToString() ? value->ConvertToString() : std::string());
    }
    const auto addresses = KeepValidMasterServerAddresses(texts, path);

    Lock guard(Mutex);
    for (const auto& address : addresses)
        MasterServerList.push_back(std::make_shared<std::string>(address));
    return true;
}

void NetworkHandler::_SaveMasterServerList() {
    const std::string& path = StoredMasterServerInfo.MasterListFile;
    if (path.empty())
        return;

    std::vector<VariableBlock*> values;
    {
        Lock guard(Mutex);
        for (const auto& address : MasterServerList)
            values.push_back(new VariableBlock(new DataBlock<std::string>(*address)));
    }

    NamedVars variables;
    variables.Add(std::make_shared<NamedVariableList>("MasterServers", values));
    ObjectFile file(variables);
    ObjectFileProcessor::WriteObjectFile(file, path, &Logger::Log());
}

void NetworkHandler::_TryMasterServer(const std::string& address,
                                      const std::shared_ptr<MasterServerQuery>& query) {
    std::string hostname;
    uint16_t port = 0;
    SplitMasterServerAddress(address, hostname, port);

    // Resolved here, as a name look-up may block; the network thread only opens and sends
    const sf::IpAddress host = ResolveHostName(hostname);
    if (host == sf::IpAddress::None) {
        Logger::Log().Error("NetworkHandler: failed to open a connection to target");
        return;
    }

    QueueForNetworkThread([this, contact = MasterServerContact{address, host, port, query}] {
        WaitingMasterServerContacts.push_back(contact);
        _StartMasterServerContacts();
    });
}

void NetworkHandler::_StartMasterServerContacts() {
    // A list cannot make the program open a connection for each of its addresses at once
    while (MasterServerContactsUnderWay < MAX_MASTER_SERVER_CONTACTS &&
           !WaitingMasterServerContacts.empty()) {
        const MasterServerContact contact = std::move(WaitingMasterServerContacts.front());
        WaitingMasterServerContacts.pop_front();
        if (_ContactMasterServer(contact))
            ++MasterServerContactsUnderWay;
    }
}

bool NetworkHandler::_ContactMasterServer(const MasterServerContact& contact) {
    if (CloseMasterServerConnection)
        return false;

    std::shared_ptr<Connection> connection;
    {
        Lock guard(Mutex);
        const bool listed =
            std::any_of(OpenConnections.begin(), OpenConnections.end(), [&](const auto& existing) {
                return existing->GetTargetPort() == contact.Port &&
                       existing->GetTargetHost() == contact.Host;
            });
        if (listed || OpenConnections.size() < Settings.MaxConnections)
            connection = OpenConnectionTo(guard, contact.Host, contact.Port);
    }

    if (!connection) {
        Logger::Log().Error("NetworkHandler: failed to open a connection to target");
        return false;
    }
    // A master server takes requests only from a peer that logged in, servers included
    connection->SetLogsIn();
    _SendMasterServerIdentification(contact.Address, connection, contact.Query);
    return true;
}

void NetworkHandler::_SendMasterServerIdentification(
    const std::string& address, const std::weak_ptr<Connection>& target,
    const std::shared_ptr<MasterServerQuery>& query) {
    if (CloseMasterServerConnection)
        return;

    const auto connection = target.lock();
    if (!connection || !connection->IsOpen()) {
        _OnMasterServerCheckCompleted(address, connection, nullptr, query);
        return;
    }

    // The master server takes requests once the handshake is done; until then this is tried
    // again at every update, and a connection that never gets there closes on its time-out
    if (!connection->IsAuthenticated()) {
        QueueForNetworkThread([this, address, target, query] {
            _SendMasterServerIdentification(address, target, query);
        });
        return;
    }

    const auto sent = connection->SendPacketToConnection(std::make_shared<RequestIdentification>(),
                                                         RECEIVE_GUARANTEE::Critical);
    if (!sent) {
        _OnMasterServerCheckCompleted(address, connection, nullptr, query);
        return;
    }

    // The record is not captured: it holds the callback
    sent->SetCallbackFunc([this, address, target, query](bool, SentNetworkThing& record) {
        _OnMasterServerCheckCompleted(address, target.lock(),
                                      static_cast<SentRequest&>(record).Answer, query);
    });
}

void NetworkHandler::_OnMasterServerCheckCompleted(
    const std::string& address, const std::shared_ptr<Connection>& connection,
    const std::shared_ptr<NetworkResponse>& answer,
    const std::shared_ptr<MasterServerQuery>& query) {
    Logger::Log().Info("Master server check with \"" + address + "\" completed");
    // The next waiting master server's turn, on the network thread without the handler lock
    QueueForNetworkThread([this] {
        --MasterServerContactsUnderWay;
        _StartMasterServerContacts();
    });

    if (CloseMasterServerConnection)
        return;

    // A connection that closed already is not marked again: its pointer may be reused
    const auto closeconnection = [&] {
        if (connection && connection->IsOpen())
            CloseConnection(*connection);
    };

    if (!answer) {
        Logger::Log().Warning("NetworkHandler: failed to receive a response from master server(" +
                              address + ")");
        closeconnection();
        return;
    }

    Logger::Log().Warning("NetworkHandler: received a response from master server(" + address +
                          "):");

    if (answer->GetType() != NETWORK_RESPONSE_TYPE::Identification) {
        Logger::Log().Warning("NetworkHandler: received an invalid response from master server(" +
                              address + ")");
        closeconnection();
        return;
    }

    Lock guard(Mutex);
    // The earlier master server's connection is not used any more
    if (MasterServerConnection && MasterServerConnection != connection &&
        MasterServerConnection->IsOpen())
        CloseConnection(*MasterServerConnection);
    MasterServerConnection = connection;
    if (!query->Fulfilled) {
        query->Fulfilled = true;
        query->Promise->set_value("ConnectedToMasterServer = " + address + ";");
    }
}

} // namespace Korvanesh
