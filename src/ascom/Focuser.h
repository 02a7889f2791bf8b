// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SetupCheck.h"

#include <QString>

#include <cstdint>

namespace kelto {

struct DriverState;
class FocuserReads;

// The standard ASCOM focuser interface, as clients call it.
class IFocuser {
public:
    virtual ~IFocuser() = default;
    virtual bool Absolute() = 0;
    virtual bool IsMoving() = 0;
    virtual bool Link() = 0;
    virtual void Link(bool value) = 0;
    virtual std::int32_t MaxIncrement() = 0;
    virtual std::int32_t MaxStep() = 0;
    virtual std::int32_t Position() = 0;
    virtual double StepSize() = 0;
    virtual bool TempComp() = 0;
    virtual void TempComp(bool value) = 0;
    virtual bool TempCompAvailable() = 0;
    virtual double Temperature() = 0;
    virtual void Halt() = 0;
    virtual void SetupDialog() = 0;
    virtual void Move(std::int32_t val) = 0;
};

// The driver object clients use.  Its one state of its own is whether its
// client is connected: several programs may share the focuser, and one
// program's disconnect is its own.  Every other member reads or writes the
// shared driver state, and moves are only queued for the poll cycle.
// Errors reach the client as DriverError with the source
// "ASCOM ZEPRA_KELTO".  Objects come from the ClientHost, which gives the
// creation and release notices.
class Focuser : public IFocuser {
public:
    explicit Focuser(DriverState &s) : m_s(s) {}

    // The driver's own interface, in slot order.
    bool Absolute() override;
    bool IsMoving() override;
    bool Link() override;
    bool Connected();
    void Link(bool value) override;
    void Connected(bool value);
    QString Name();
    QString Description();
    QString DriverInfo();
    QString DriverVersion();
    QString InterfaceVersion();
    std::int32_t MaxIncrement() override;
    std::int32_t MaxStep() override;
    std::int32_t Position() override;
    double StepSize() override;
    bool TempComp() override;
    void TempComp(bool value) override;
    bool TempCompAvailable() override;
    double Temperature() override;
    void Halt() override;
    void SetupDialog() override;
    void Move(std::int32_t val) override;
    void do_tempcomp();
    // Drives to the second model's stored position `slot` (0 to 4), refused
    // as Move is; IsMoving reports it until the device is idle, and Halt
    // stops it.
    void gotoStoredPosition(int slot);

    // The setup as the setup page shows and changes it for its client: the
    // members as they stand, a setup sent whole read by the setup's own
    // rules (nothing changed), and an accepted one taken as the hand box's
    // setup takes the dialog's values (core/SetupFlow.h).
    SetupValues setupValues() const;
    CheckedSetup checkSetup(const SetupChange &change) const;
    // What keeps a setup from being taken now; empty when nothing does.
    QString setupRefusal() const;
    // The driver works on the device: a setup is taken once it is done.
    bool setupWaitsForTheDevice() const;
    void takeSetup(const CheckedSetup &setup);

    // This client's connected flag together with the link: false once a
    // failure has closed the port, until the client connects again.  Logs
    // nothing.
    bool isClientConnected() const;
    // The client is gone (its object is released): its flag goes with it.
    void dropClient();
    // Joins the link as a client of its own when another made it and this
    // client is not connected yet; never starts a connect.
    void joinLink();

    // The link epoch this client connected in; 0 while it is not connected.
    int connectedEpoch() const { return m_connectedEpoch; }

private:
    friend class FocuserSetup;

    template <class Result>
    Result read(Result (FocuserReads::*member)());
    void setLink(const QString &member, bool value);
    void checkConnected() const;
    void refuseWhileCompensatingOrMoving();
    void refuseWhileMoving();

    DriverState &m_s;
    // The link epoch this client connected in; 0 while it is not connected.
    int m_connectedEpoch = 0;
};

} // namespace kelto
