// What the kernel lets into an ICMP socket: the raw socket's type filter and the identifier's BPF program.
#include "echo/IcmpFilter.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <sys/socket.h>

#include <iterator>

namespace zendrel {

void AttachReplyTypeFilter(int fd) {
    icmp_filter filter{~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_SOURCE_QUENCH) |
                         (1U << ICMP_TIME_EXCEEDED) | (1U << ICMP_PARAMETERPROB))};
    setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

void AttachIdentifierFilter(int fd, uint16_t identifier) {
    const uint32_t id = ntohs(identifier);  // the filter reads fields in host order
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X = the IP header's length
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),   // ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // the reply's identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 7, 8),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),  // an error: the quoted IP header's length
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
        BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
        BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        BPF_STMT(BPF_MISC | BPF_TAX, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 8 + 4),  // the quoted request's identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

}  // namespace zendrel
