// The system's socket declarations, for the code that is the same on both: BSD sockets and
// Winsock 2 name the address structures and functions alike (sockaddr_in6, getaddrinfo,
// inet_ntop, ntohs). Only the system files and socket_address.cpp include it.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
