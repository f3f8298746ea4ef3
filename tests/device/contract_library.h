// What the contract's table (contract_test.cpp) knows of the library it
// runs against: one definition per library, linked into that library's
// contract test.
#ifndef TESTS_DEVICE_CONTRACT_LIBRARY_H
#define TESTS_DEVICE_CONTRACT_LIBRARY_H

struct ContractLibrary {
    // Makes the library fresh again before each row.
    void (*reset)();
    // True for a library that may not reach every stage here (the SocketCAN
    // library without CAN sockets or its interfaces): those rows skip
    // instead of failing.
    bool may_skip;
    // True for a library that carries a frame from one channel to the other
    // (the fake answers calls only): the time stamp's rows run against it.
    bool carries_frames;
    // How many devices the library offers in this run (its settings say);
    // 0 where the test cannot know (the SocketCAN library's default pairs
    // depend on the interfaces there are): the rows that need it skip.
    int (*device_count)();
};

extern const ContractLibrary kLibraryUnderTest;

#endif
