#pragma once

#include "platform/HttpClient.h"

namespace orvik {

// The program's HTTP clients, one per kind of work, each with the time limits that work needs. The
// application object owns one set and hands it to the services it makes (tests make their own), so every
// network manager's worker thread stops with the application, before the process's exit handlers unload the
// libraries it uses. Main thread.
struct HttpClients {
    HttpClients();
    HttpClients(const HttpClients&) = delete;
    HttpClients& operator=(const HttpClients&) = delete;

    // Everything else: 60 s without progress, 10 min in all.
    HttpClient general;
    // The cloud's pet paths: 300 s without progress, 600 s in all.
    HttpClient cloudPet;
    // The relay's long renders and pictures: 600 s without progress, 600 s in all.
    HttpClient relay;
    // The video tasks of the animation generator and their clip downloads: 120 s, 300 s for a transfer.
    HttpClient render;
    // The style-image tasks and their picture downloads: 60 s, 180 s.
    HttpClient style;
    // The vision model that designs a pet's role pack: 90 s, 180 s.
    HttpClient design;
};

}  // namespace orvik
