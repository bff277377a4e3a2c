// Tests that use the credential store get a fresh in-memory one.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/memory_secret_store.hpp"

namespace corvane_client::persistence::testing {

class MemoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<corvane_test::InMemorySecretStore>();
    }
    std::shared_ptr<corvane_test::InMemorySecretStore> store;
};

}  // namespace corvane_client::persistence::testing
