// A minimal X session manager for tests: it prints the address that SESSION_MANAGER takes, then
// on each line of standard input asks its clients what a desktop's session manager asks them:
// "checkpoint" (save, and carry on) or "logout" (save for the end, then die), each optionally
// followed by the kind of save: "local", "global" or "both" (the default). It answers each
// command with one line once every client has answered.
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct TClient {
    SmsConn Connection;
    IceConn Ice;
    bool Saved = false;
    bool Success = false;
};

std::vector<IceConn> gConnections;  // accepted, whether or not a client registered on it yet
std::vector<TClient*> gClients;

TClient* ClientOf(SmPointer data) { return static_cast<TClient*>(data); }

Status RegisterClient(SmsConn connection, SmPointer, char*) {
    char* id = SmsGenerateClientID(connection);
    const Status status = SmsRegisterClientReply(connection, id);  // which keeps a copy
    std::free(id);
    return status;
}

void SaveYourselfDone(SmsConn, SmPointer data, Bool success) {
    ClientOf(data)->Saved = true;
    ClientOf(data)->Success = success;
}

void CloseConnection(SmsConn connection, SmPointer data, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    TClient* client = ClientOf(data);
    // The session protocol first: a connection that still carries it is not freed when closed.
    SmsCleanUp(connection);
    IceSetShutdownNegotiation(client->Ice, False);
    IceCloseConnection(client->Ice);
    std::erase(gConnections, client->Ice);
    std::erase(gClients, client);
    delete client;
}

void IgnoreProperties(SmsConn, SmPointer, int count, SmProp** properties) {
    for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
    std::free(properties);
}
void IgnorePropertyNames(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
void AnswerNoProperties(SmsConn connection, SmPointer) { SmsReturnProperties(connection, 0, nullptr); }

void GrantInteraction(SmsConn connection, SmPointer, int) { SmsInteract(connection); }
void NoPhase2(SmsConn connection, SmPointer) { SmsSaveYourselfPhase2(connection); }
void NoInteractionDone(SmsConn, SmPointer, Bool) {}
void NoRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

Status NewClient(SmsConn connection, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    auto* client = new TClient{connection, SmsGetIceConnection(connection)};
    gClients.push_back(client);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client = {RegisterClient, client};
    callbacks->interact_request = {GrantInteraction, client};
    callbacks->interact_done = {NoInteractionDone, client};
    callbacks->save_yourself_request = {NoRequest, client};
    callbacks->save_yourself_phase2_request = {NoPhase2, client};
    callbacks->save_yourself_done = {SaveYourselfDone, client};
    callbacks->close_connection = {CloseConnection, client};
    callbacks->set_properties = {IgnoreProperties, client};
    callbacks->delete_properties = {IgnorePropertyNames, client};
    callbacks->get_properties = {AnswerNoProperties, client};
    return 1;
}

// Every client on the test's own display is trusted.
Bool AnyHost(char*) { return True; }

// At the end of the commands: every client, connection and listener let go before the exit.
void LetGoOfAll(int count, IceListenObj* listeners) {
    for (TClient* client : gClients) {
        SmsCleanUp(client->Connection);
        delete client;
    }
    gClients.clear();
    for (IceConn ice : gConnections) {
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
    }
    gConnections.clear();
    IceFreeListenObjs(count, listeners);
}

}  // namespace

int main() {
    // A client gone without a goodbye is dropped below; the library's default would exit.
    IceSetIOErrorHandler([](IceConn) {});
    char error[256] = "";
    if (!SmsInitialize("zendrel-test", "1.0", NewClient, nullptr, AnyHost, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], AnyHost);
    char* address = IceComposeNetworkIdList(count, listeners);
    std::printf("%s\n", address);
    std::fflush(stdout);
    std::free(address);

    std::string pending;  // the command whose answers are awaited
    for (;;) {
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count; ++i) fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        const std::vector<IceConn> connections = gConnections;
        for (IceConn ice : connections) fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) return 1;

        if (fds[0].revents & (POLLIN | POLLHUP)) {
            std::string command;
            if (!std::getline(std::cin, command)) {
                LetGoOfAll(count, listeners);
                return 0;
            }
            const bool logout = command.starts_with("logout");
            const int saveType = command.ends_with(" local")    ? SmSaveLocal
                                 : command.ends_with(" global") ? SmSaveGlobal
                                                                : SmSaveBoth;
            for (TClient* client : gClients) {
                client->Saved = false;
                SmsSaveYourself(client->Connection, saveType, logout, SmInteractStyleNone, False);
            }
            pending = command;
        }
        for (int i = 0; i < count; ++i) {
            if (!(fds[1 + i].revents & POLLIN)) continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listeners[i], &status);
            if (!ice) continue;
            IceConnectStatus state;
            while ((state = IceConnectionStatus(ice)) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) break;
            if (state == IceConnectAccepted)
                gConnections.push_back(ice);
            else
                IceCloseConnection(ice);
        }
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (!(fds[1 + count + i].revents & (POLLIN | POLLHUP))) continue;
            if (std::find(gConnections.begin(), gConnections.end(), connections[i]) == gConnections.end()) continue;
            if (IceProcessMessages(connections[i], nullptr, nullptr) != IceProcessMessagesIOError) continue;
            // Gone without a goodbye.
            std::erase(gConnections, connections[i]);
            for (TClient* client : std::vector<TClient*>(gClients)) {
                if (client->Ice != connections[i]) continue;
                SmsCleanUp(client->Connection);
                std::erase(gClients, client);
                delete client;
            }
            IceSetShutdownNegotiation(connections[i], False);
            IceCloseConnection(connections[i]);
        }
        if (pending.empty()) continue;
        bool allSaved = true, allSucceeded = true;
        for (const TClient* client : gClients) {
            allSaved = allSaved && client->Saved;
            allSucceeded = allSucceeded && client->Success;
        }
        if (!allSaved) continue;
        if (pending.starts_with("logout"))
            for (TClient* client : gClients) SmsDie(client->Connection);
        std::printf("%s %s %zu\n", pending.c_str(), allSucceeded ? "saved" : "failed", gClients.size());
        std::fflush(stdout);
        pending.clear();
    }
}
